#include "rules/propose.h"

#include <algorithm>
#include <optional>

#include "model/model.h"

namespace orvex::rules {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A letter of any script: an ASCII letter or a byte of a character past ASCII.
bool isLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

std::string join(const std::vector<Word>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i <= to; ++i) {
    if (i > from)
      out += ' ';
    out += words[i].Text;
  }
  return out;
}

}  // namespace

std::vector<Word> DescriptionWords(std::string_view description) {
  const std::string normal = model::NormalizeDescription(description);
  std::vector<Word> words;
  std::size_t pos = 0;
  while (pos < normal.size()) {
    std::size_t end = normal.find(' ', pos);
    if (end == std::string::npos)
      end = normal.size();
    Word w{.Text = normal.substr(pos, end - pos)};
    w.Stable = std::any_of(w.Text.begin(), w.Text.end(), isLetter) &&
               std::none_of(w.Text.begin(), w.Text.end(), isDigit);
    words.push_back(std::move(w));
    pos = end + 1;
  }
  return words;
}

std::string ProposePattern(std::string_view description, const RowCounter& rowsWith) {
  const std::vector<Word> words = DescriptionWords(description);
  std::optional<std::size_t> anchor;
  int64_t anchorRows = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!words[i].Stable)
      continue;
    const int64_t n = rowsWith(words[i].Text);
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
      return words[word].Stable && rowsWith(words[word].Text) == anchorRows &&
             rowsWith(join(words, first, last)) == anchorRows;
    };
    from = to = *anchor;
    while (to + 1 < words.size() && joins(to + 1, from, to + 1))
      ++to;
    while (from > 0 && joins(from - 1, from - 1, to))
      --from;
  } else {
    const auto first =
        std::find_if(words.begin(), words.end(), [](const Word& w) { return w.Stable; });
    if (first == words.end())
      return model::NormalizeDescription(description);
    from = to = static_cast<std::size_t>(first - words.begin());
    while (to + 1 < words.size() && words[to + 1].Stable)
      ++to;
  }
  std::string pattern(1, '*');
  pattern += join(words, from, to);
  pattern += '*';
  return pattern;
}

}  // namespace orvex::rules
