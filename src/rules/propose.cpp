/*
 * Splits normalised text into words and turns chosen ones into a glob pattern. ProposePattern
 * normalises the description, lets the row counter steer the choice of a run of neighbouring
 * words, and hands that run to PatternOf, which writes the gaps and the ends. Words are views with
 * offsets, not copies, so the text they came from must outlive them. Nothing is kept between
 * calls.
 */
#include "rules/propose.h"

#include <algorithm>
#include <optional>

#include "model/model.h"

namespace orvex::rules {

namespace {

bool isSeparator(char c) {
  switch (c) {
    case ' ':
    case '*':
    case '?':
    case '|':
    case '[':
    case ']':
    case '^':
    case '$':
    case '\\':
      return true;
    default:
      return false;
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A letter of any script: an ASCII letter or a byte of a character past ASCII.
bool isLetter(char c) {
  // Plain char may be signed, where a byte such as 0xC3 is negative and the test against 0x80
  // would fail.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

}  // namespace

Word NextWord(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSeparator(text[pos]))
    ++pos;
  std::size_t end = pos;
  while (end < text.size() && !isSeparator(text[end]))
    ++end;
  return {text.substr(pos, end - pos), pos, end};
}

std::vector<Word> WordsOf(std::string_view text) {
  std::vector<Word> out;
  // End is at a separator or at the text's size, so the next call starts past this word, and an
  // empty word ends the loop.
  for (Word w = NextWord(text, 0); !w.Text.empty(); w = NextWord(text, w.End))
    out.push_back(w);
  return out;
}

bool Stable(std::string_view word) {
  return std::any_of(word.begin(), word.end(), isLetter) &&
         std::none_of(word.begin(), word.end(), isDigit);
}

std::string PatternOf(std::span<const Placed> seen, Ends ends) {
  const std::size_t n = seen.front().At.size();
  // The loop over the texts can clear these flags but not set them, so one text that lacks a
  // property settles it for the pattern; with Ends::Open the three for the ends start false and
  // stay so.
  bool atStart = ends == Ends::Seen;
  bool spaceBefore = ends == Ends::Seen;
  bool spaceAfter = ends == Ends::Seen;
  std::vector<bool> adjacent(n, true);
  std::vector<bool> spaced(n, true);
  for (const Placed& p : seen) {
    const std::string_view text = p.Text;
    const Word& first = p.At.front();
    const Word& last = p.At.back();
    atStart = atStart && first.Start == 0;
    spaceBefore = spaceBefore && first.Start > 0 && text[first.Start - 1] == ' ';
    spaceAfter = spaceAfter && last.End < text.size() && text[last.End] == ' ';
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const Word& a = p.At[k];
      const Word& b = p.At[k + 1];
      const bool after = a.End < text.size() && text[a.End] == ' ';
      adjacent[k] = adjacent[k] && after && b.Start == a.End + 1;
      // The gap needs two spaces, one on either side of the star: in "A X B" a.End is 1 and
      // b.Start 4, which passes, while "A B" has b.Start 2 and counts as adjacent instead.
      spaced[k] = spaced[k] && after && text[b.Start - 1] == ' ' && b.Start > a.End + 1;
    }
  }
  std::string pattern;
  if (!atStart)
    pattern += spaceBefore ? "* " : "*";
  for (std::size_t k = 0; k < n; ++k) {
    pattern += seen.front().At[k].Text;
    if (k + 1 < n)
      pattern += adjacent[k] ? " " : spaced[k] ? " * " : "*";
  }
  pattern += spaceAfter ? " *" : "*";
  return pattern;
}

std::string ProposePattern(std::string_view description, const RowCounter& rowsWith) {
  const std::string normal = model::NormalizeDescription(description);
  const std::vector<Word> words = WordsOf(normal);
  std::optional<std::size_t> anchor;
  int64_t anchorRows = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!Stable(words[i].Text))
      continue;
    const int64_t n = rowsWith(words[i].Text);
    // The strict comparison keeps the leftmost word on a tie: with counts CARD 5, PAYMENT 5, SHELL
    // 2 and STATION 2, SHELL is the anchor.
    if (n >= 2 && (!anchor || n < anchorRows)) {
      anchor = i;
      anchorRows = n;
    }
  }
  std::size_t from = 0;
  std::size_t to = 0;
  if (anchor) {
    // A neighbour joins when it names the same rows: a word that more rows
    // hold (CARD, PAYMENT) says how they paid, not whom.
    const auto joins = [&](std::size_t word, std::size_t first, std::size_t last) {
      const std::size_t start = words[first].Start;
      // Rows that hold the whole span also hold the anchor, so an equal count means they are the
      // same rows.
      return Stable(words[word].Text) && rowsWith(words[word].Text) == anchorRows &&
             rowsWith(std::string_view(normal).substr(start, words[last].End - start)) ==
                 anchorRows;
    };
    from = to = *anchor;
    while (to + 1 < words.size() && joins(to + 1, from, to + 1))
      ++to;
    while (from > 0 && joins(from - 1, from - 1, to))
      --from;
  } else {
    const auto first =
        std::find_if(words.begin(), words.end(), [](const Word& w) { return Stable(w.Text); });
    if (first == words.end()) {
      std::string whole = normal;
      std::replace_if(
          whole.begin(), whole.end(),
          [](char c) { return isSeparator(c) && c != ' ' && c != '*' && c != '?'; }, '?');
      return whole;
    }
    from = to = static_cast<std::size_t>(first - words.begin());
    while (to + 1 < words.size() && Stable(words[to + 1].Text))
      ++to;
  }
  const auto at = words.begin() + static_cast<std::ptrdiff_t>(from);
  // The word views point into normal, which lives until PatternOf has built its own string.
  const Placed run{normal, std::vector<Word>(at, at + static_cast<std::ptrdiff_t>(to - from + 1))};
  return PatternOf({&run, 1}, Ends::Open);
}

}  // namespace orvex::rules
