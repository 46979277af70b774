// Proposing a rule from one row: the match pattern is made of the words of
// its description that stay the same across the rows like it (a merchant's
// name), while what changes from row to row (card numbers, dates,
// references) is left to the wildcards. Shared by every place that proposes
// rules, so that they all propose alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::rules {

// How many stored rows hold a text in their normalised description.
using RowCounter = std::function<int64_t(std::string_view text)>;

// The words of the normalised description, each marked whether it can name
// a merchant: it has a letter and no digit.
struct Word {
  std::string Text;
  bool Stable = false;
};
std::vector<Word> DescriptionWords(std::string_view description);

// A match pattern for the rows like description. Of its stable words, the
// one the fewest rows hold while still repeating (two rows or more) is the
// anchor; a neighbouring stable word joins it when exactly the same rows
// hold it, alone and with the anchor. "*ANCHOR AND NEIGHBOURS*". A row of a kind of
// its own (no stable word repeats) gets its first run of stable words; one
// without a stable word its whole normalised description.
std::string ProposePattern(std::string_view description, const RowCounter& rowsWith);

}  // namespace orvex::rules
