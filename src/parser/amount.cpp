// ParseAmount: statement amount text to minor units in one pass over the
// text, without building the cleaned text, so the hot import loop allocates
// nothing unless the amount is bad.
#include "parser/amount.h"

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::parser {
namespace {

constexpr int kMaxDigits = 18;  // 10^18 is the largest power of ten in int64

bool hasSuffixMinus(std::string_view s) {
  return !s.empty() && s.back() == '-';
}

}  // namespace

Result<int64_t> ParseAmount(std::string_view s, std::string_view decimal,
                            std::string_view /*thousands*/, int digits) {
  std::string_view t = TrimSpace(s);
  if (t.empty())
    return Fail("empty amount");

  bool negative = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = t.substr(1, t.size() - 2);
  }
  if (hasSuffixMinus(t)) {
    negative = true;
    t.remove_suffix(1);
  }
  const std::string_view dec = decimal.empty() ? std::string_view(".") : decimal;
  const bool asciiDec = dec.size() == 1 && static_cast<unsigned char>(dec[0]) < 0x80;

  // The cleaned text is tracked as: digits of the whole part (value and
  // overflow), the count of separators, and the leading fraction digits.
  int64_t whole = 0;
  bool wholeOverflow = false;
  bool anyDigit = false;
  int dots = 0;
  int64_t frac = 0;  // the first `digits` fraction digits
  int fracLen = 0;   // fraction digits seen
  int roundDigit = -1;

  const int keep = digits > 0 ? digits : 0;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(t[pos]);
    char32_t c;
    bool valid = true;
    if (b < 0x80) {
      c = b;
      ++pos;
    } else {
      c = DecodeRune(t, pos, &valid);
      if (!valid)
        continue;  // an invalid byte matches nothing
    }
    if (c >= '0' && c <= '9') {
      const int d = static_cast<int>(c - '0');
      anyDigit = true;
      if (dots == 0) {
        if (!wholeOverflow && (__builtin_mul_overflow(whole, 10, &whole) ||
                               __builtin_add_overflow(whole, d, &whole))) {
          wholeOverflow = true;
        }
      } else if (dots == 1) {
        if (fracLen < keep) {
          if (fracLen < kMaxDigits)
            frac = frac * 10 + d;
        } else if (fracLen == keep) {
          roundDigit = d;
        }
        ++fracLen;
      }
      continue;
    }
    if (c == '-' || c == 0x2212) {
      negative = !negative;
      continue;
    }
    if (asciiDec ? (c == static_cast<unsigned char>(dec[0]))
                 : t.substr(start, pos - start) == dec) {
      ++dots;
    }
  }

  if (!anyDigit && dots <= 1)
    return Failf("cannot parse amount {}", QuoteClip(s));
  if (dots > 1)
    return Failf("cannot parse amount {}: multiple decimal separators", QuoteClip(s));
  const auto outOfRange = [&] {
    return Failf("cannot parse amount {}: value out of range", QuoteClip(s));
  };
  if (wholeOverflow)
    return outOfRange();
  // A scale beyond int64 cannot hold any amount; minor digits are 0 to 8 by
  // configuration, so this only guards direct callers.
  if (keep > kMaxDigits)
    return outOfRange();

  int64_t scale = 1;
  for (int i = 0; i < keep; ++i)
    scale *= 10;
  // Pad a short fraction on the right to `digits` digits.
  for (int i = fracLen; i < keep; ++i)
    frac *= 10;
  if (roundDigit >= 5)
    ++frac;

  int64_t value;
  if (__builtin_mul_overflow(whole, scale, &value) || __builtin_add_overflow(value, frac, &value)) {
    return outOfRange();
  }
  return negative ? -value : value;
}

std::optional<char> otherDecimal(std::string_view s, std::string_view decimal) {
  const char dec = decimal.empty() ? '.' : decimal == "," ? ',' : decimal == "." ? '.' : 0;
  if (dec == 0)
    return std::nullopt;
  const std::size_t last = s.find_last_of(".,");
  if (last == std::string_view::npos || s[last] == dec)
    return std::nullopt;
  std::size_t digits = 0;
  for (std::size_t i = last + 1; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      if (i != last + 1 + digits)
        return std::nullopt;  // a digit after the separator's digits: not an amount's end
      ++digits;
    }
  }
  if (digits == 0 || digits > 2)
    return std::nullopt;
  return s[last];
}

void decimalDoubt::note(std::string_view s, std::string_view decimal, int64_t row,
                        std::string_view column) {
  const auto other = otherDecimal(s, decimal);
  if (!other)
    return;
  if (count++ == 0) {
    firstRow = row;
    firstText = s;
    firstColumn = column;
    read = decimal.empty() ? '.' : decimal[0];
    seen = *other;
  }
}

std::string decimalDoubt::counted() const {
  return count == 1 ? "1 amount looks" : fmt::format("{} amounts look", count);
}

}  // namespace orvex::parser
