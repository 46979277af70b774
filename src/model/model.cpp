#include "model/model.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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
  // Most texts are ASCII, normalised without a check per byte of a growing
  // string; the others start again below.
  bool ascii = false;
  out.resize_and_overwrite(s.size(), [&](char* p, std::size_t) {
    const std::optional<std::size_t> n = NormalizeASCIIInto(s, p);
    ascii = n.has_value();
    return n.value_or(0);
  });
  if (ascii)
    return;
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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Of eight ASCII bytes in a word, a high bit per byte that is: at most a
// space (white space and controls); exactly a space; a lower-case letter.
// No byte below 0x80 carries into the next in these sums.
uint64_t blankOrControl(uint64_t w) {
  return ~(w + (0x7F - 0x20) * kOnes) & kHighBits;
}
uint64_t spaces(uint64_t w) {
  return ~((w ^ (0x20 * kOnes)) + 0x7F * kOnes) & kHighBits;
}
uint64_t lowerLetters(uint64_t w) {
  return (w + (0x80 - 'a') * kOnes) & ~(w + (0x80 - 'z' - 1) * kOnes) & kHighBits;
}

}  // namespace

std::optional<std::size_t> NormalizeASCIIInto(std::string_view s, char* out) {
  std::size_t n = 0;
  bool pendingSpace = false;
  const auto one = [&](unsigned char b) {
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      pendingSpace = n > 0;
      return;
    }
    if (pendingSpace)
      out[n++] = ' ', pendingSpace = false;
    out[n++] = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
  };
  std::size_t i = 0;
  // Eight bytes at a time while they are words and single spaces, which
  // most descriptions are throughout: output never runs ahead of the
  // input, so each word written fits in out.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, sizeof w);
      if ((w & kHighBits) != 0)
        return std::nullopt;
      const uint64_t sp = spaces(w);
      const bool leadingSpace = (sp & 0x80) != 0;
      if (blankOrControl(w) != sp || (sp & (sp >> 8)) != 0 ||
          (leadingSpace && (pendingSpace || n == 0))) {
        for (std::size_t j = 0; j < 8; ++j)
          one(static_cast<unsigned char>(s[i + j]));
        continue;
      }
      if (pendingSpace)
        out[n++] = ' ', pendingSpace = false;
      const uint64_t upper = w - (lowerLetters(w) >> 2);
      std::memcpy(out + n, &upper, sizeof upper);
      // A space at the end waits, as one from the loop above does.
      pendingSpace = (sp >> 63) != 0;
      n += pendingSpace ? 7 : 8;
    }
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80)
      return std::nullopt;
    one(b);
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

std::map<int64_t, StatedBalance> LastStatedBalances(std::span<const Statement> statements) {
  std::map<int64_t, StatedBalance> out;
  for (const Statement& s : statements) {
    if (!s.Closing)
      continue;
    auto [it, added] = out.try_emplace(s.AccountID, StatedBalance{*s.Closing, s.End()});
    if (!added && s.End() > it->second.Date)
      it->second = StatedBalance{*s.Closing, s.End()};
  }
  return out;
}

}  // namespace orvex::model
