#include "model/model.h"

#include <algorithm>

#include "base/utf8.h"

namespace orvex::model {

std::string Transaction::FormatAmount() const {
  return FormatMinor(AmountMinor, MinorDigits);
}

std::string FormatMinor(int64_t minor, int digits) {
  const bool negative = minor < 0;
  // Magnitude as unsigned so that the arithmetic below cannot overflow.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(minor) : static_cast<uint64_t>(minor);
  std::string out;
  if (negative)
    out.push_back('-');
  if (digits <= 0) {
    out += std::to_string(a);
    return out;
  }
  uint64_t scale = 1;
  for (int i = 0; i < digits; ++i)
    scale *= 10;
  out += std::to_string(a / scale);
  out.push_back('.');
  const std::string frac = std::to_string(a % scale);
  out.append(static_cast<std::size_t>(digits) - frac.size(), '0');
  out += frac;
  return out;
}

void NormalizeDescriptionInto(std::string_view s, std::string& out) {
  out.clear();
  bool pendingSpace = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    char32_t c;
    if (b < 0x80) {
      ++pos;
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
        pendingSpace = !out.empty();
        continue;
      }
      if (pendingSpace)
        out.push_back(' '), pendingSpace = false;
      out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b));
      continue;
    }
    c = DecodeRune(s, pos);
    if (IsSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace)
      out.push_back(' '), pendingSpace = false;
    AppendRune(out, UpperRune(c));
  }
}

std::optional<std::size_t> NormalizeASCIIInto(std::string_view s, char* out) {
  std::size_t n = 0;
  bool pendingSpace = false;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80)
      return std::nullopt;
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      pendingSpace = n > 0;
      continue;
    }
    if (pendingSpace)
      out[n++] = ' ', pendingSpace = false;
    out[n++] = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
  }
  return n;
}

std::string NormalizeDescription(std::string_view s) {
  std::string out;
  NormalizeDescriptionInto(s, out);
  return out;
}

namespace {

// Of the runes outside ASCII, only these two have an upper case inside it
// (dotless i to I, long s to S); a text without them gets every ASCII
// letter of its normal form from the same letter of its own, in either case.
bool foldsIntoASCII(std::string_view s) {
  return s.find("\xC4\xB1") != std::string_view::npos ||
         s.find("\xC5\xBF") != std::string_view::npos;
}

char upperASCII(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Whether s holds word (upper-case ASCII) with ASCII case ignored.
bool holdsFolded(std::string_view s, std::string_view word) {
  if (word.size() > s.size())
    return false;
  const std::size_t last = s.size() - word.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (upperASCII(s[i]) != word[0])
      continue;
    std::size_t j = 1;
    while (j < word.size() && upperASCII(s[i + j]) == word[j])
      ++j;
    if (j == word.size())
      return true;
  }
  return false;
}

}  // namespace

DescriptionSearch::DescriptionSearch(std::string_view search)
    : needle_(NormalizeDescription(search)) {
  // A word of the normal form is a run of runes without white space between
  // them in the description too, so the description holds it in some case.
  std::string_view rest = needle_;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    const bool ascii = std::all_of(word.begin(), word.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && word.size() > word_.size())
      word_ = word;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

bool DescriptionSearch::Matches(std::string_view description) {
  if (!word_.empty() && !holdsFolded(description, word_) && !foldsIntoASCII(description))
    return false;
  NormalizeDescriptionInto(description, normalized_);
  return normalized_.find(needle_) != std::string::npos;
}

}  // namespace orvex::model
