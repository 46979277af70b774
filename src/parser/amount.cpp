// ParseAmount: statement amount text to minor units in one pass over the
// text, without building the cleaned text, so the hot import loop allocates
// nothing unless the amount is bad.
#include "parser/amount.h"

#include <algorithm>

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::parser {
namespace {

constexpr int kMaxDigits = 18;          // 10^18 is the largest power of ten in int64
constexpr char32_t kNone = 0xFFFFFFFF;  // no separator

// Characters that group the digits of a number: they carry no value, so they
// are passed over (the configured thousands separator too), wherever in the
// number they stand.
bool isGrouping(char32_t c) {
  return c == '.' || c == ',' || c == '\'' || c == ' ' || c == 0x00A0 || c == 0x2009 ||
         c == 0x202F || c == 0x2019;
}

bool isSign(char32_t c) {
  return c == '-' || c == '+' || c == 0x2212;
}

bool isLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One code point of t at pos (advanced); nullopt for a byte that is not
// UTF-8.
std::optional<char32_t> next(std::string_view t, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(t[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  bool valid = true;
  const char32_t c = DecodeRune(t, pos, &valid);
  if (!valid)
    return std::nullopt;
  return c;
}

// The text beside the number (before it, or after it when after is set):
// white space, currency signs and codes (and bytes that are not UTF-8), one
// sign, and after the number the
// words DR, CR, S and H that say the sign. Returns the failure's reason;
// empty when the text is sound.
std::string sideText(std::string_view t, bool after, int& signs, bool& negative) {
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t start = pos;
    const auto c = next(t, pos);
    // A byte that is not UTF-8 beside the number is most likely a currency
    // sign of an 8-bit encoding (0xA3 for a pound in Latin-1).
    if (!c || IsSpace(*c) || IsCurrencySign(*c))
      continue;
    if (isSign(*c)) {
      ++signs;
      negative = *c != '+';
      continue;
    }
    if (isLetter(*c)) {
      while (pos < t.size() && isLetter(static_cast<unsigned char>(t[pos])))
        ++pos;
      const std::string_view word = t.substr(start, pos - start);
      if (word.size() == 3 &&
          std::all_of(word.begin(), word.end(), [](char l) { return l >= 'A' && l <= 'Z'; }))
        continue;  // a currency code
      if (after && (EqualFoldASCII(word, "DR") || EqualFoldASCII(word, "CR") || word == "S" ||
                    word == "H")) {
        ++signs;
        negative = EqualFoldASCII(word, "DR") || word == "S";
        continue;
      }
      return fmt::format("{} is not a currency code", QuoteClip(word));
    }
    return fmt::format("unexpected {}", QuoteClip(t.substr(start, pos - start)));
  }
  return {};
}

Error bad(std::string_view s, std::string_view why) {
  return Error{fmt::format("cannot parse amount {}: {}", QuoteClip(s), why)};
}

}  // namespace

Result<int64_t> ParseAmount(std::string_view s, std::string_view decimal,
                            std::string_view thousands, int digits) {
  std::string_view t = TrimSpace(s);
  if (t.empty())
    return Fail("empty amount");

  bool negative = false;
  int signs = 0;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    ++signs;
    t = TrimSpace(t.substr(1, t.size() - 2));
  }
  const std::string_view dec = decimal.empty() ? std::string_view(".") : decimal;
  std::size_t decPos = 0;
  const char32_t decimalChar = next(dec, decPos).value_or(kNone);
  // A separator of more than one character is none: it never matches.
  const char32_t sep = decPos == dec.size() ? decimalChar : kNone;
  std::size_t groupPos = 0;
  const char32_t group = thousands.empty() ? kNone : next(thousands, groupPos).value_or(kNone);

  // The number runs from its first digit to its last, with a decimal
  // separator right before or after them.
  const std::size_t first = t.find_first_of("0123456789");
  if (first == std::string_view::npos) {
    int seps = 0;
    for (std::size_t pos = 0; pos < t.size();)
      seps += next(t, pos) == sep ? 1 : 0;
    if (seps > 1)
      return Failf("cannot parse amount {}: multiple decimal separators", QuoteClip(s));
    return Failf("cannot parse amount {}", QuoteClip(s));
  }
  std::size_t begin = first;
  std::size_t end = t.find_last_of("0123456789") + 1;
  std::string sepText;
  if (sep != kNone)
    AppendRune(sepText, sep);
  if (!sepText.empty() && begin >= sepText.size() &&
      t.substr(begin - sepText.size(), sepText.size()) == sepText)
    begin -= sepText.size();
  if (!sepText.empty() && t.substr(end, sepText.size()) == sepText)
    end += sepText.size();

  int64_t whole = 0;
  bool wholeOverflow = false;
  int dots = 0;
  int64_t frac = 0;  // the first `digits` fraction digits
  int fracLen = 0;   // fraction digits seen
  int fracLast = 0;  // the place of the last non-zero fraction digit
  const int keep = digits > 0 ? digits : 0;
  const std::string_view number = t.substr(begin, end - begin);
  for (std::size_t pos = 0; pos < number.size();) {
    const std::size_t start = pos;
    const auto c = next(number, pos);
    if (!c)
      return std::unexpected(
          bad(s, fmt::format("unexpected byte {}", QuoteClip(number.substr(start, 1)))));
    if (*c >= '0' && *c <= '9') {
      const int d = static_cast<int>(*c - '0');
      if (dots == 0) {
        if (!wholeOverflow &&
            (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, d, &whole)))
          wholeOverflow = true;
      } else {
        ++fracLen;
        if (d != 0)
          fracLast = fracLen;
        if (fracLen <= keep && fracLen <= kMaxDigits)
          frac = frac * 10 + d;
      }
    } else if (*c == sep) {
      ++dots;
    } else if (isGrouping(*c) || *c == group) {
      continue;
    } else if (isSign(*c)) {
      return std::unexpected(bad(s, "a sign inside the number"));
    } else if (isLetter(*c)) {
      return std::unexpected(bad(s, "letters inside the number"));
    } else {
      return std::unexpected(
          bad(s, fmt::format("unexpected {}", QuoteClip(number.substr(start, pos - start)))));
    }
  }
  if (dots > 1)
    return Failf("cannot parse amount {}: multiple decimal separators", QuoteClip(s));
  for (const bool after : {false, true}) {
    const std::string why =
        sideText(after ? t.substr(end) : t.substr(0, begin), after, signs, negative);
    if (!why.empty())
      return std::unexpected(bad(s, why));
  }
  if (signs > 1)
    return std::unexpected(bad(s, "more than one sign"));
  const auto outOfRange = [&] { return std::unexpected(bad(s, "value out of range")); };
  if (wholeOverflow)
    return outOfRange();
  // Digits beyond the minor unit would have to be rounded away: a guess,
  // unless they are zeros.
  if (fracLast > keep) {
    return std::unexpected(
        bad(s, fmt::format("{} decimal places, more than the account's {}", fracLast, keep)));
  }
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

  int64_t value;
  if (__builtin_mul_overflow(whole, scale, &value) || __builtin_add_overflow(value, frac, &value))
    return outOfRange();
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
