// TEMPORARY stand-ins for ParseAmount and ParseDate so the PDF parsers build
// before the parser package's own implementations land; removed at merge.
#include <charconv>
#include <string>

#include "base/quote.h"
#include "base/utf8.h"
#include "parser/amount.h"
#include "parser/layout.h"

namespace orvex::parser {

// Keeps digits and the decimal separator, drops other characters and scales the rest to minor
// units. The third parameter is unnamed because grouping marks need no knowledge of their own:
// with "," as decimal, "1.234,56" becomes "1234.56" and then 123456 at two digits.
Result<int64_t> ParseAmount(std::string_view s, std::string_view decimal, std::string_view,
                            int digits) {
  std::string_view t = TrimSpace(s);
  if (t.empty())
    return Fail("empty amount");
  bool neg = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    neg = true;
    t = t.substr(1, t.size() - 2);
  }
  // Accounting style with the sign behind, as in "1.234,56-". The emptiness check matters after
  // "()" has been stripped to nothing.
  if (!t.empty() && t.back() == '-') {
    neg = true;
    t.remove_suffix(1);
  }
  if (decimal.empty())
    decimal = ".";
  std::string clean;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t start = pos;
    bool valid = true;
    // Decoding advances pos past a whole character, so the slice from start compares correctly
    // with a separator of several bytes.
    const char32_t c = DecodeRune(t, pos, &valid);
    if (valid && c >= '0' && c <= '9') {
      clean.push_back(static_cast<char>(c));
    } else if (valid && (c == '-' || c == 0x2212)) {
      neg = !neg;
    } else if (t.substr(start, pos - start) == decimal) {
      clean.push_back('.');
    }
  }
  if (clean.empty() || clean == ".")
    return Failf("cannot parse amount {}", Quote(s));
  const std::size_t dot = clean.find('.');
  std::string whole = clean.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : clean.substr(dot + 1);
  // A second separator ends up in the fraction: "-1,2,3" cleans to "1.2.3", leaving "2.3".
  if (frac.find('.') != std::string::npos) {
    return Failf("cannot parse amount {}: multiple decimal separators", Quote(s));
  }
  int64_t w = 0;
  // The whole part may be empty, as in ",50", and then counts as zero. It holds nothing but
  // digits, so from_chars can fail only on range.
  if (!whole.empty()) {
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
    if (ec != std::errc())
      return Failf("cannot parse amount {}: value out of range", Quote(s));
  }
  int64_t scale = 1;
  for (int i = 0; i < digits; ++i)
    scale *= 10;
  int64_t f = 0;
  if (digits <= 0) {
    if (!frac.empty() && frac[0] >= '5')
      ++w;
  } else {
    // Looks at the first dropped digit, so it must run before the resize cuts it off. At two
    // digits "0,125" gives 12, then 13.
    const bool up = static_cast<int>(frac.size()) > digits && frac[digits] >= '5';
    frac.resize(static_cast<std::size_t>(digits), '0');
    for (char c : frac)
      f = f * 10 + (c - '0');
    // May carry into the whole part: "0,999" gives 99 + 1 = 100, which the sum below turns into
    // one full unit.
    if (up)
      ++f;
  }
  int64_t r = w * scale + f;
  return neg ? -r : r;
}

Result<std::string> ParseDate(std::string_view layout, std::string_view text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto bad = [&] {
    return Failf("parsing time {} as {}: cannot parse", Quote(text), Quote(layout));
  };
  auto num = [](std::string_view s, int& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
  };
  int d = 0, m = 0, y = 0;
  if (layout == "02.01.06") {
    if (text.size() != 8 || text[2] != '.' || text[5] != '.')
      return bad();
    if (!num(text.substr(0, 2), d) || !num(text.substr(3, 2), m) || !num(text.substr(6, 2), y))
      return bad();
    // The two-digit year turns at 69: 68 becomes 2068 and 69 becomes 1969.
    y += y < 69 ? 2000 : 1900;
  } else if (layout == "02 Jan 2006") {
    if (text.size() != 11)
      return bad();
    if (!num(text.substr(0, 2), d) || !num(text.substr(7, 4), y))
      return bad();
    for (int i = 0; i < 12; ++i) {
      if (text.substr(3, 3) == months[i])
        m = i + 1;
    }
    // No month name matched; the comparison is case-sensitive, so "JAN" ends here.
    if (m == 0)
      return bad();
  } else {
    return bad();
  }
  // February has 29 here; the check below refuses the 29th outside leap years.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12)
    return Failf("parsing time {}: month out of range", Quote(text));
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d < 1 || d > days[m - 1] || (m == 2 && d == 29 && !leap)) {
    return Failf("parsing time {}: day out of range", Quote(text));
  }
  return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d);
}

}  // namespace orvex::parser
