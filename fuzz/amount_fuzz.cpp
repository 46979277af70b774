// ParseAmount against a slow reference written from the rules of amount
// parsing, in another shape: the text is decoded into code points first and
// cut into the part before the number, the number and the part after it;
// the number's digits are gathered into a text and converted in 128-bit
// arithmetic. The rules: trim; brackets; the number from its first digit to
// its last (a decimal separator right before or after belongs to it), made
// of digits, one decimal separator and grouping characters only; beside it
// white space, currency signs and codes, bytes that are not UTF-8, one sign,
// and after it DR/CR/S/H; at most one sign in all; no fraction digit beyond
// the minor unit that is not zero.
// Input: byte 0 picks the decimal separator and the minor digits, the rest is
// the amount text.
#include <utf8proc.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/quote.h"
#include "common.h"
#include "parser/amount.h"

namespace {

using namespace orvex::fuzz;

struct Outcome {
  std::optional<int64_t> value;
  std::string error;
};

// A code point of the text, or an invalid byte (valid false).
struct Unit {
  char32_t c;
  bool valid;
  std::string_view bytes;
};

std::vector<Unit> Units(std::string_view s) {
  std::vector<Unit> out;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t c = DecodeOne(s, i);
    std::string_view bytes = s.substr(at, i - at);
    out.push_back({c, !(c == 0xFFFD && bytes != "\xEF\xBF\xBD"), bytes});
  }
  return out;
}

bool Digit(const Unit& u) {
  return u.valid && u.c >= '0' && u.c <= '9';
}
bool AsciiLetter(char32_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool Sign(char32_t c) {
  return c == '+' || c == '-' || c == 0x2212;
}
bool Grouping(char32_t c) {
  for (char32_t g : {U'.', U',', U'\'', U' ', U'\u00A0', U'\u2009', U'\u202F', U'\u2019'})
    if (c == g)
      return true;
  return false;
}
bool Currency(char32_t c) {
  return c == '$' || (c >= 0x80 && c <= 0x10FFFF &&
                      utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_SC);
}

std::string Upper(std::string_view w) {
  std::string out(w);
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return out;
}

Outcome Reference(std::string_view s, std::string_view decimal, std::string_view thousands,
                  int digits) {
  Outcome o;
  const std::string q = orvex::QuoteClip(s);
  auto fail = [&](const std::string& why) {
    o.error = "cannot parse amount " + q + (why.empty() ? "" : ": " + why);
    return o;
  };
  std::string_view t = Trim(s);
  if (t.empty()) {
    o.error = "empty amount";
    return o;
  }
  int signs = 0;
  bool neg = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    signs = 1;
    neg = true;
    t = Trim(t.substr(1, t.size() - 2));
  }
  std::vector<Unit> u = Units(t);
  std::vector<Unit> d = Units(decimal.empty() ? "." : decimal);
  std::optional<char32_t> sep;
  if (d.size() == 1 && d[0].valid)
    sep = d[0].c;
  std::vector<Unit> g = Units(thousands);
  std::optional<char32_t> group;
  if (!g.empty() && g[0].valid)
    group = g[0].c;
  auto isSep = [&](const Unit& x) { return sep && x.valid && x.c == *sep; };

  long first = -1, last = -1;
  for (size_t k = 0; k < u.size(); ++k) {
    if (Digit(u[k])) {
      if (first < 0)
        first = static_cast<long>(k);
      last = static_cast<long>(k);
    }
  }
  if (first < 0) {
    int n = 0;
    for (const Unit& x : u)
      n += isSep(x);
    return fail(n > 1 ? "multiple decimal separators" : "");
  }
  if (first > 0 && isSep(u[first - 1]))
    --first;
  if (last + 1 < static_cast<long>(u.size()) && isSep(u[last + 1]))
    ++last;

  std::string whole, frac;
  int seps = 0;
  for (long k = first; k <= last; ++k) {
    const Unit& x = u[k];
    if (Digit(x)) {
      (seps ? frac : whole) += static_cast<char>(x.c);
    } else if (isSep(x)) {
      ++seps;
    } else if (!x.valid) {
      return fail("unexpected byte " + orvex::QuoteClip(x.bytes));
    } else if (Grouping(x.c) || (group && x.c == *group)) {
    } else if (Sign(x.c)) {
      return fail("a sign inside the number");
    } else if (AsciiLetter(x.c)) {
      return fail("letters inside the number");
    } else {
      return fail("unexpected " + orvex::QuoteClip(x.bytes));
    }
  }
  if (seps > 1)
    return fail("multiple decimal separators");

  // Before the number, then after it.
  for (int side = 0; side < 2; ++side) {
    size_t from = side == 0 ? 0 : static_cast<size_t>(last + 1);
    size_t to = side == 0 ? static_cast<size_t>(first) : u.size();
    for (size_t k = from; k < to;) {
      const Unit& x = u[k];
      if (!x.valid || WhiteSpace(x.c) || Currency(x.c)) {
        ++k;
      } else if (Sign(x.c)) {
        ++signs;
        neg = x.c != '+';
        ++k;
      } else if (x.c < 0x80 && AsciiLetter(x.c)) {
        std::string word;
        while (k < to && u[k].c < 0x80 && AsciiLetter(u[k].c))
          word += static_cast<char>(u[k++].c);
        bool code = word.size() == 3 && Upper(word) == word;
        if (code)
          continue;
        if (side == 1 &&
            (Upper(word) == "DR" || Upper(word) == "CR" || word == "S" || word == "H")) {
          ++signs;
          neg = Upper(word) == "DR" || word == "S";
          continue;
        }
        return fail(orvex::QuoteClip(word) + " is not a currency code");
      } else {
        return fail("unexpected " + orvex::QuoteClip(x.bytes));
      }
    }
  }
  if (signs > 1)
    return fail("more than one sign");

  const std::string range = "value out of range";
  __int128 w = 0;
  for (char c : whole) {
    w = w * 10 + (c - '0');
    if (w > INT64_MAX)
      return fail(range);
  }
  const int keep = digits > 0 ? digits : 0;
  size_t places = frac.find_last_not_of('0');
  places = places == std::string::npos ? 0 : places + 1;
  if (static_cast<int>(places) > keep)
    return fail(std::to_string(places) + " decimal places, more than the account's " +
                std::to_string(keep));
  if (keep > 18)
    return fail(range);
  __int128 scale = 1;
  __int128 f = 0;
  for (int k = 0; k < keep; ++k) {
    scale *= 10;
    f = f * 10 + (k < static_cast<int>(frac.size()) ? frac[k] - '0' : 0);
  }
  __int128 v = w * scale + f;
  if (v > INT64_MAX)
    return fail(range);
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
  Outcome want = Reference(s, decimal, ",", digits);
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
  // A grouping separator of its own, "_" here, is passed over like ","; it
  // changes no value, it only admits more texts.
  auto other = orvex::parser::ParseAmount(s, decimal, "_", digits);
  Outcome wantOther = Reference(s, decimal, "_", digits);
  CHECK(other.has_value() == wantOther.value.has_value() &&
            (!other || *other == *wantOther.value) &&
            (other || other.error().message == wantOther.error),
        ctx + ": with grouping \"_\": " + (other ? std::to_string(*other) : other.error().message) +
            ", want " + (wantOther.value ? std::to_string(*wantOther.value) : wantOther.error));
  CHECK(!got || (other && *other == *got), ctx + ": grouping \"_\" changed the value");
  return 0;
}
