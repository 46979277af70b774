// Proposing a rule's pattern: the words of a text that can stand in a
// pattern, and the pattern made of some of them. What varies between the
// rows of one merchant (card numbers, dates, references) is left to the
// wildcards. Shared by every place that proposes rules (the browser's rule
// from a row, learning from tags), so that they all propose alike and none
// writes a pattern that check refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::rules {

// A word of a normal form: a run of bytes between spaces, the wildcards and
// what check takes for a regular expression (| [ ] ^ $ \), so that a pattern
// of words holds none of those.
struct Word {
  std::string_view Text;
  std::size_t Start = 0;
  std::size_t End = 0;  // one past its last byte
};

// The first word of text at pos or after it; an empty word at text.size()
// when there is none.
Word NextWord(std::string_view text, std::size_t pos);
// Every word of text, in order.
std::vector<Word> WordsOf(std::string_view text);

// Whether a word can name a merchant: it has a letter and no digit.
bool Stable(std::string_view word);

// Where a pattern's words stand in one text that holds them in order.
struct Placed {
  std::string_view Text;
  std::vector<Word> At;
};

// How the pattern's ends are written: Open with a bare * at each; Seen as
// narrow as every text allows (no * before words that start every text, a
// space inside the * where every text has one).
enum class Ends : uint8_t { Open, Seen };

// The pattern that matches every text seen (at least one, each with the same
// words, one at least): between two words a space where every text has them side by side,
// " * " where each has other words between them, else "*".
std::string PatternOf(std::span<const Placed> seen, Ends ends);

// How many stored rows hold a text in their normalised description.
using RowCounter = std::function<int64_t(std::string_view text)>;

// A match pattern for the rows like description. Of its stable words, the
// one the fewest rows hold while still repeating (two rows or more) is the
// anchor; a neighbouring stable word joins it when exactly the same rows
// hold it, alone and with the anchor: "*ANCHOR AND NEIGHBOURS*". A row of a
// kind of its own (no stable word repeats) gets its first run of stable
// words; one without a stable word its whole normalised description, with
// ? for each character check would take for a regular expression.
std::string ProposePattern(std::string_view description, const RowCounter& rowsWith);

}  // namespace orvex::rules
