// Calendar arithmetic by day numbers (days since 1970-01-01, proleptic
// Gregorian), so weeks and month ends need no tables beyond month lengths.
#include "report/period.h"

#include "base/quote.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace orvex::report {

namespace {

constexpr std::string_view kPeriodForms =
    "YYYY, YYYYQn, YYYY-MM, YYYY-Www, this-month, last-month, this-year, last-year or "
    "last-12-months";

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; callers check that first.
int daysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Howard Hinnant's days_from_civil and its inverse.
int64_t dayNumber(Date d) {
  // Years are counted from March, so that a leap day is the last day of its year and shifts no
  // later month.
  const int y = d.Month <= 2 ? d.Year - 1 : d.Year;
  // Division truncates towards zero, so negative years are moved down first to land in the right
  // 400-year era.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (d.Month + 9) % 12;
  // The fraction yields the days before each month counted from March: 0, 31, 61, 92 and so on.
  const int doy = (153 * mp + 2) / 5 + d.Day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For that date y
  // is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 - 719468 = 0.
  return int64_t{era} * 146097 + doe - 719468;
}

Date fromDayNumber(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  // Takes out the leap days before dividing by 365. For day 0, doe is 135080, and (135080 - 92 + 3
  // - 0) / 365 gives 369, the year of the era.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int day = doy - (153 * mp + 2) / 5 + 1;
  const int month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they get the year added back.
  const int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Monday = 0.
int weekday(Date d) {
  const int64_t n = dayNumber(d);
  // The remainder is negative before 1970, hence the + 7: day -1 gives -1 + 7 + 3 = 9, which is 2,
  // a Wednesday.
  return static_cast<int>(((n % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
}

// Reads exactly `count` digits and leaves `out` alone on failure. Each character is checked
// because from_chars would also take a minus sign or stop early at a letter.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size())
    return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
  }
  std::from_chars(s.data() + pos, s.data() + pos + count, out);
  return true;
}

Period months(int year, int firstMonth, int lastMonth) {
  return {Date{year, firstMonth, 1}.Text(), Date{year, lastMonth, daysIn(year, lastMonth)}.Text()};
}

Date addMonths(Date d, int n) {
  // Months are counted in one number so that the year carries over: January 2024 less one is
  // 24287, which is 2023 and index 11, December. The day becomes 1, as the old day may not exist
  // in the new month.
  const int index = d.Year * 12 + (d.Month - 1) + n;
  return {index / 12, index % 12 + 1, 1};
}

Result<Period> isoWeek(int year, int week) {
  const Date jan4{year, 1, 4};
  // 4 January always lies in ISO week 1, so that week's Monday may fall in the year before:
  // 2020-W01 begins on 2019-12-30.
  const int64_t monday1 = dayNumber(jan4) - weekday(jan4);
  // A year has 53 ISO weeks when it begins on a Thursday, or on a Wednesday
  // in a leap year.
  const int jan1 = weekday(Date{year, 1, 1});
  const int weeks = jan1 == 3 || (jan1 == 2 && isLeap(year)) ? 53 : 52;
  // 2020 is a leap year that began on a Wednesday, so W53 is accepted and runs from 2020-12-28 to
  // 2021-01-03.
  if (week < 1 || week > weeks)
    return Fail("");
  const int64_t monday = monday1 + int64_t{week - 1} * 7;
  return Period{fromDayNumber(monday).Text(), fromDayNumber(monday + 6).Text()};
}

// The length is tested before any character is indexed. Messages from here are not shown, since
// ParsePeriod replaces them with the list of forms.
Result<Period> absolutePeriod(std::string_view s) {
  int year = 0;
  if (!digitsAt(s, 0, 4, year) || year < 1)
    return Fail("");
  if (s.size() == 4)
    return months(year, 1, 12);
  int n = 0;
  // Quarter 2 becomes months 4 to 6.
  if (s.size() == 6 && (s[4] == 'Q' || s[4] == 'q') && digitsAt(s, 5, 1, n) && n >= 1 && n <= 4)
    return months(year, n * 3 - 2, n * 3);
  if (s.size() == 7 && s[4] == '-' && digitsAt(s, 5, 2, n) && n >= 1 && n <= 12)
    return months(year, n, n);
  if (s.size() == 8 && s[4] == '-' && (s[5] == 'W' || s[5] == 'w') && digitsAt(s, 6, 2, n))
    return isoWeek(year, n);
  return Fail("");
}

}  // namespace

std::string Date::Text() const {
  return fmt::format("{:04}-{:02}-{:02}", Year, Month, Day);
}

Result<Date> ParseDate(std::string_view text) {
  Date d;
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      digitsAt(text, 0, 4, d.Year) && digitsAt(text, 5, 2, d.Month) &&
                      digitsAt(text, 8, 2, d.Day);
  // The month is checked before daysIn is called, which would otherwise index outside its table.
  if (!shaped || d.Year < 1 || d.Month < 1 || d.Month > 12 || d.Day < 1 ||
      d.Day > daysIn(d.Year, d.Month))
    return Fail("expected YYYY-MM-DD");
  return d;
}

Result<Period> ParsePeriod(std::string_view text, Date today) {
  if (text == "this-month")
    return months(today.Year, today.Month, today.Month);
  if (text == "last-month") {
    const Date d = addMonths(today, -1);
    return months(d.Year, d.Month, d.Month);
  }
  if (text == "this-year")
    return months(today.Year, 1, 12);
  if (text == "last-year")
    return months(today.Year - 1, 1, 12);
  if (text == "last-12-months") {
    // Eleven months back plus the current one: in March 2024 the period runs from 2023-04-01 to
    // 2024-03-31, the end of the month and not today.
    const Date first = addMonths(today, -11);
    return Period{first.Text(),
                  Date{today.Year, today.Month, daysIn(today.Year, today.Month)}.Text()};
  }
  auto p = absolutePeriod(text);
  if (!p)
    return Failf("expected {}", kPeriodForms);
  return p;
}

Result<Period> PeriodOfFlags(std::string_view from, std::string_view to, std::string_view period,
                             Date today) {
  if (!period.empty() && (!from.empty() || !to.empty()))
    return Fail("--period cannot be combined with --from or --to");
  if (!period.empty()) {
    auto p = ParsePeriod(period, today);
    if (!p)
      return Failf("invalid period {} for --period: {}", Quote(period), p.error().message);
    return p;
  }
  // A flag that is not given leaves its bound empty, which means open on that side.
  Period p;
  for (auto [flag, value, bound] : {std::tuple{"--from", from, &p.From}, {"--to", to, &p.To}}) {
    if (value.empty())
      continue;
    auto d = ParseDate(value);
    if (!d)
      return Failf("invalid date {} for {}: {}", Quote(value), flag, d.error().message);
    *bound = d->Text();
  }
  // Comparing as text is enough, because Text pads both dates to the same width with the year
  // first.
  if (!p.From.empty() && !p.To.empty() && p.From > p.To)
    return Failf("--from {} is after --to {}", p.From, p.To);
  return p;
}

Result<Granularity> ParseGranularity(std::string_view text) {
  if (text == "month")
    return Granularity::Month;
  if (text == "quarter")
    return Granularity::Quarter;
  if (text == "year")
    return Granularity::Year;
  return Failf("invalid value {} for --by: expected month, quarter or year", Quote(text));
}

std::string BucketOf(std::string_view date, Granularity g) {
  switch (g) {
    case Granularity::Month:
      return std::string(date.substr(0, 7));
    case Granularity::Quarter: {
      int month = 0;
      // A date without a usable month still gets a name; BucketRange does not produce it, so it
      // matches no column.
      if (!digitsAt(date, 5, 2, month) || month < 1 || month > 12)
        return std::string(date.substr(0, 4)) + "Q?";
      return fmt::format("{}Q{}", date.substr(0, 4), (month + 2) / 3);
    }
    case Granularity::Year:
      return std::string(date.substr(0, 4));
  }
  return std::string(date);
}

// Gives an empty list when a bound has no readable month or when `last` is before `first`.
std::vector<std::string> BucketRange(std::string_view first, std::string_view last, Granularity g) {
  std::vector<std::string> out;
  int y0 = 0, m0 = 0, y1 = 0, m1 = 0;
  if (!digitsAt(first, 0, 4, y0) || !digitsAt(first, 5, 2, m0) || !digitsAt(last, 0, 4, y1) ||
      !digitsAt(last, 5, 2, m1) || m0 < 1 || m0 > 12 || m1 < 1 || m1 > 12)
    return out;
  const int step = g == Granularity::Month ? 1 : g == Granularity::Quarter ? 3 : 12;
  Date d{y0, m0, 1};
  // The start moves back to its bucket's first month, May to April. Without that, November 2024 to
  // January 2025 would step from November to February and lose 2025Q1.
  if (g == Granularity::Quarter)
    d.Month = (m0 - 1) / 3 * 3 + 1;
  if (g == Granularity::Year)
    d.Month = 1;
  // Names come from BucketOf so that they equal the keys PeriodGrouper stores; Table matches the
  // two as text.
  for (; Date{d.Year, d.Month, 1} <= Date{y1, m1, 1}; d = addMonths(d, step))
    out.push_back(BucketOf(d.Text(), g));
  return out;
}

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Steps through the spans in a ring, with "all time" leading back to this month.
Span NextSpan(Span s) {
  switch (s) {
    case Span::ThisMonth:
      return Span::LastMonth;
    case Span::LastMonth:
      return Span::ThisYear;
    case Span::ThisYear:
      return Span::LastYear;
    case Span::LastYear:
      return Span::All;
    case Span::All:
      return Span::ThisMonth;
  }
  return Span::All;
}

std::string_view SpanName(Span s) {
  switch (s) {
    case Span::ThisMonth:
      return "this month";
    case Span::LastMonth:
      return "last month";
    case Span::ThisYear:
      return "this year";
    case Span::LastYear:
      return "last year";
    case Span::All:
      return "all time";
  }
  return "";
}

Period PeriodOf(Span s, Date today) {
  // Indexed by the enumerator's value, so the order must follow Span's; All has no entry and
  // returns before the lookup.
  const std::string_view forms[] = {"this-month", "last-month", "this-year", "last-year"};
  if (s == Span::All)
    return {};
  auto p = ParsePeriod(forms[static_cast<int>(s)], today);
  return p ? *p : Period{};
}

}  // namespace orvex::report
