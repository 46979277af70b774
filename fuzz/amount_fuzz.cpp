// ParseAmount against a slow reference written from the rules of amount
// parsing (trim, brackets, trailing minus, flipping minus signs, one decimal
// separator, half-up rounding on one digit), computed in 128-bit arithmetic.
// Input: byte 0 picks the decimal separator and the minor digits, the rest is
// the amount text.
#include <cstdint>
#include <optional>
#include <string>

#include "base/quote.h"
#include "common.h"
#include "parser/amount.h"

namespace {

using namespace orvex::fuzz;

// Holds ParseAmount to a slow second computation of the same answer. The entry point turns the
// first byte into a separator and a digit count, runs both on the remaining text, and requires the
// same success or failure, the same value and the same error text. Because messages are compared
// exactly, the order in which Reference tests for errors matters too.
struct Outcome {
  std::optional<int64_t> value;
  std::string error;
  bool outOfRange = false;
};

Outcome Reference(std::string_view s, std::string_view decimal, int digits) {
  Outcome o;
  std::string_view t = Trim(s);
  if (t.empty()) {
    o.error = "empty amount";
    return o;
  }
  bool neg = false;
  // Brackets and a trailing minus set the sign, while each minus met later flips it, so "(-5)"
  // comes out as 5.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    neg = true;
    t = t.substr(1, t.size() - 2);
  }
  if (!t.empty() && t.back() == '-') {
    neg = true;
    t.remove_suffix(1);
  }
  std::string_view dec = decimal.empty() ? "." : decimal;
  std::string clean;
  for (size_t i = 0; i < t.size();) {
    size_t at = i;
    char32_t c = DecodeOne(t, i);
    // DecodeOne gives U+FFFD for a bad byte as well as for the real character, so the source bytes
    // tell them apart; a bad byte is dropped and never matches the separator.
    bool invalid = c == 0xFFFD && t.substr(at, i - at) != "\xEF\xBF\xBD";
    // Digits and minus signs are tested before the separator, so a separator of "5" or "-" never
    // splits the number.
    if (c >= '0' && c <= '9') {
      clean += static_cast<char>(c);
    } else if (c == '-' || c == 0x2212) {
      neg = !neg;
    } else if (!invalid && t.substr(at, i - at) == dec) {
      clean += '.';
    }
  }
  std::string q = orvex::QuoteClip(s);
  if (clean.empty() || clean == ".") {
    o.error = "cannot parse amount " + q;
    return o;
  }
  size_t dot = clean.find('.');
  std::string whole = clean.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : clean.substr(dot + 1);
  if (frac.find('.') != std::string::npos) {
    o.error = "cannot parse amount " + q + ": multiple decimal separators";
    return o;
  }
  const std::string range = "cannot parse amount " + q + ": value out of range";
  __int128 w = 0;
  for (char c : whole) {
    w = w * 10 + (c - '0');
    // Testing after each digit keeps w within 64 bits, so w * scale below fits in 128 bits even
    // with 18 digits.
    if (w > INT64_MAX) {
      o.error = range;
      o.outOfRange = true;
      return o;
    }
  }
  __int128 scale = 1;
  for (int i = 0; i < digits; ++i)
    scale *= 10;
  __int128 f = 0;
  if (digits <= 0) {
    if (!frac.empty() && frac[0] >= '5')
      w += 1;
  } else if (static_cast<int>(frac.size()) > digits) {
    for (int i = 0; i < digits; ++i)
      f = f * 10 + (frac[i] - '0');
    // The carry may reach the whole part: "1.995" with 2 digits gives f = 100 and v = 100 + 100 =
    // 200.
    if (frac[digits] >= '5')
      f += 1;
  } else {
    for (int i = 0; i < digits; ++i)
      f = f * 10 + (i < static_cast<int>(frac.size()) ? frac[i] - '0' : 0);
  }
  __int128 v = w * scale + f;
  if (v > INT64_MAX) {
    o.error = range;
    o.outOfRange = true;
    return o;
  }
  o.value = static_cast<int64_t>(neg ? -v : v);
  return o;
}

// Indexed by the low four bits of byte 0, and kDigits by the high four, so each needs 16 entries:
// 0x32 picks "," and 2 digits.
const std::string_view kDecimals[] = {"",  ".", ",", "'",        "..", "\xE2\x88\x92",
                                      " ", "-", "5", "\xC2\xB7", "(",  "e",
                                      ",", ".", ",", ""};
const int kDigits[] = {2, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 12, 18, 2, 2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  std::string_view decimal = kDecimals[data[0] & 0x0F];
  int digits = kDigits[data[0] >> 4];
  std::string_view s = AsText(data + 1, size - 1);

  auto got = orvex::parser::ParseAmount(s, decimal, ",", digits);
  Outcome want = Reference(s, decimal, digits);
  std::string ctx =
      "text " + Show(s) + " decimal " + Show(decimal) + " digits " + std::to_string(digits);

  bool anyDigit = s.find_first_of("0123456789") != std::string_view::npos;
  CHECK(anyDigit || !got, ctx + ": a value from text without a digit");
  if (want.value) {
    CHECK(got.has_value(), ctx + ": failed with " + (got ? "" : got.error().message) + ", want " +
                               std::to_string(*want.value));
    CHECK(*got == *want.value,
          ctx + ": got " + std::to_string(*got) + ", want " + std::to_string(*want.value));
  } else {
    CHECK(!got,
          ctx + ": got " + (got ? std::to_string(*got) : "") + ", want failure " + want.error);
    CHECK(got.error().message == want.error,
          ctx + ": message " + Show(got.error().message) + ", want " + Show(want.error));
  }
  // The thousands separator plays no part.
  auto other = orvex::parser::ParseAmount(s, decimal, "", digits);
  // Only success and value are compared here, not the error text.
  CHECK(other.has_value() == got.has_value() && (!got || *other == *got),
        ctx + ": thousands changed the result");
  return 0;
}
