// TEMPORARY stand-in for ParseDate (two layouts only) so the PDF parsers build
// before the parser package's layout.cpp lands on main; removed then.
#include <charconv>
#include <string>

#include "base/quote.h"
#include "parser/layout.h"

namespace orvex::parser {

// Supports two layouts, chosen by exact comparison, and returns YYYY-MM-DD; another layout fails
// even if the text is a valid date.
Result<std::string> ParseDate(std::string_view layout, std::string_view text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto bad = [&] {
    return Failf("parsing time {} as {}: cannot parse", Quote(text), Quote(layout));
  };
  auto num = [](std::string_view s, int& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole slice must be consumed, so "1x" is refused although from_chars would accept its
    // leading digit.
    return ec == std::errc() && p == s.data() + s.size();
  };
  int d = 0, m = 0, y = 0;
  if (layout == "02.01.06") {
    if (text.size() != 8 || text[2] != '.' || text[5] != '.')
      return bad();
    if (!num(text.substr(0, 2), d) || !num(text.substr(3, 2), m) || !num(text.substr(6, 2), y))
      return bad();
    // Years 00 to 68 fall in the 2000s and 69 to 99 in the 1900s.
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
    if (m == 0)
      return bad();
  } else {
    return bad();
  }
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the day check, which uses m - 1 as an index into the table.
  if (m < 1 || m > 12)
    return Failf("parsing time {}: month out of range", Quote(text));
  // Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d < 1 || d > days[m - 1] || (m == 2 && d == 29 && !leap)) {
    return Failf("parsing time {}: day out of range", Quote(text));
  }
  return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d);
}

}  // namespace orvex::parser
