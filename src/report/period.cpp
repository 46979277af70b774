/*
 * Turns command-line texts and browser steps into inclusive date ranges, and dates into the names
 * of their month, quarter or year buckets. PeriodOfFlags hands --period to ParsePeriod, which
 * tries the relative words before absolutePeriod, and sends --from and --to through ParseDate.
 * Bounds are written by Date::Text or ISOText, so a later text comparison orders them as days.
 * Month arithmetic runs on one count, year * 12 + month - 1, which crosses year ends without
 * special cases. BucketRange takes its names from BucketOf, so its columns match the keys under
 * which PeriodGrouper files its cells.
 */
#include "report/period.h"

#include "base/calendar.h"
#include "base/quote.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace orvex::report {

namespace {

constexpr std::string_view kPeriodForms =
    "YYYY, YYYYQn, YYYY-MM, YYYY-Www, this-month, last-month, this-year, last-year or "
    "last-12-months";

CivilDay civil(Date d) {
  return CivilDay{std::chrono::year{d.Year}, std::chrono::month{static_cast<unsigned>(d.Month)},
                  std::chrono::day{static_cast<unsigned>(d.Day)}};
}

Date ofCivil(CivilDay d) {
  return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))};
}

// Each character is checked first because from_chars alone would accept a minus sign or stop early
// at a letter. On failure out keeps its old value.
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
  return {Date{year, firstMonth, 1}.Text(),
          Date{year, lastMonth, DaysInMonth(year, lastMonth)}.Text()};
}

// The day becomes 1, so a 31st cannot spill into a shorter month. 2024-01-31 with n = -1 gives
// index 24287, which is 2023 and month 12. The index must not be negative, since division rounds
// toward zero.
Date addMonths(Date d, int n) {
  const int index = d.Year * 12 + (d.Month - 1) + n;
  return {index / 12, index % 12 + 1, 1};
}

Result<Period> isoWeek(int year, int week) {
  // Week 1 holds the year's 4 January; the last week holds its 28 December.
  const CivilDay jan4 = civil({year, 1, 4});
  // Going back to the Monday can leave the year: 4 January 2025 is a Saturday, so its week 1
  // starts on 2024-12-30.
  const CivilDay monday1 = AddDays(jan4, -WeekdayIndex(jan4));
  const CivilDay dec28 = civil({year, 12, 28});
  // Counts Mondays from the first week to the last: in 2021 they are 4 January and 27 December,
  // 357 days apart, hence 357 / 7 + 1 = 52 weeks and no W53.
  const int64_t weeks = DaysBetween(monday1, AddDays(dec28, -WeekdayIndex(dec28))) / 7 + 1;
  if (week < 1 || week > weeks)
    return Fail("");
  const CivilDay monday = AddDays(monday1, int64_t{week - 1} * 7);
  return Period{ISOText(monday), ISOText(AddDays(monday, 6))};
}

// The exact size tests refuse trailing text, as digitsAt looks only at its own range. Failures
// carry no message because ParsePeriod replaces it with the list of forms.
Result<Period> absolutePeriod(std::string_view s) {
  int year = 0;
  if (!digitsAt(s, 0, 4, year) || year < 1)
    return Fail("");
  if (s.size() == 4)
    return months(year, 1, 12);
  int n = 0;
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
  // The zero padding is what makes text order equal date order; unpadded, month 10 would sort
  // before month 9.
  return fmt::format("{:04}-{:02}-{:02}", Year, Month, Day);
}

Result<Date> ParseDate(std::string_view text) {
  const auto d = ParseISODay(text);
  if (!d || static_cast<int>(d->year()) < 1)
    return Fail("expected YYYY-MM-DD");
  return ofCivil(*d);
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
    // Eleven back, as this month is the twelfth: from March 2024 the range starts on 2023-04-01
    // and runs to 31 March, past today.
    const Date first = addMonths(today, -11);
    return Period{first.Text(),
                  Date{today.Year, today.Month, DaysInMonth(today.Year, today.Month)}.Text()};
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
  Period p;
  // Each bound points into p, so the loop fills it in place. --from comes first, so its error is
  // the one reported when both dates are bad.
  for (auto [flag, value, bound] : {std::tuple{"--from", from, &p.From}, {"--to", to, &p.To}}) {
    if (value.empty())
      continue;
    auto d = ParseDate(value);
    if (!d)
      return Failf("invalid date {} for {}: {}", Quote(value), flag, d.error().message);
    *bound = d->Text();
  }
  // Equal bounds pass and give a single day.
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
      // An unreadable month still yields a bucket, such as "2024Q?", which BucketRange never
      // lists.
      if (!digitsAt(date, 5, 2, month) || month < 1 || month > 12)
        return std::string(date.substr(0, 4)) + "Q?";
      return fmt::format("{}Q{}", date.substr(0, 4), (month + 2) / 3);
    }
    case Granularity::Year:
      return std::string(date.substr(0, 4));
  }
  return std::string(date);
}

std::vector<std::string> BucketRange(std::string_view first, std::string_view last, Granularity g) {
  std::vector<std::string> out;
  int y0 = 0, m0 = 0, y1 = 0, m1 = 0;
  if (!digitsAt(first, 0, 4, y0) || !digitsAt(first, 5, 2, m0) || !digitsAt(last, 0, 4, y1) ||
      !digitsAt(last, 5, 2, m1) || m0 < 1 || m0 > 12 || m1 < 1 || m1 > 12)
    return out;
  const int step = g == Granularity::Month ? 1 : g == Granularity::Quarter ? 3 : 12;
  Date d{y0, m0, 1};
  // Starts on the quarter's first month. From 2023-12 to 2024-04, unaligned steps would visit
  // December, March and June and miss 2024Q2; aligned ones visit October, January and April.
  if (g == Granularity::Quarter)
    d.Month = (m0 - 1) / 3 * 3 + 1;
  if (g == Granularity::Year)
    d.Month = 1;
  // Both sides are firsts of a month, so the days of the given dates play no part.
  for (; Date{d.Year, d.Month, 1} <= Date{y1, m1, 1}; d = addMonths(d, step))
    out.push_back(BucketOf(d.Text(), g));
  return out;
}

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The tm fields count years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Unit NextUnit(Unit u) {
  switch (u) {
    case Unit::Month:
      return Unit::Quarter;
    case Unit::Quarter:
      return Unit::Year;
    case Unit::Year:
      return Unit::All;
    case Unit::All:
      return Unit::Month;
  }
  return Unit::All;
}

namespace {

// The step's first and last month, counted as year * 12 + month - 1.
std::pair<int, int> stepMonths(Step s, Date today) {
  const int now = today.Year * 12 + today.Month - 1;
  switch (s.U) {
    case Unit::Month:
      return {now + s.Offset, now + s.Offset};
    case Unit::Quarter: {
      // Whole quarters are counted before the offset is added: March 2024 is month 24290, quarter
      // 8096; one back is 8095, whose first month 24285 is October 2023.
      const int first = (now / 3 + s.Offset) * 3;
      return {first, first + 2};
    }
    case Unit::Year:
    case Unit::All:
      break;
  }
  // Only years get here, as PeriodOf answers Unit::All before calling.
  const int year = today.Year + s.Offset;
  return {year * 12, year * 12 + 11};
}

}  // namespace

Period PeriodOf(Step s, Date today) {
  if (s.U == Unit::All)
    return {};
  const auto [first, last] = stepMonths(s, today);
  const int lastYear = last / 12;
  const int lastMonth = last % 12 + 1;
  return {Date{first / 12, first % 12 + 1, 1}.Text(),
          Date{lastYear, lastMonth, DaysInMonth(lastYear, lastMonth)}.Text()};
}

std::string StepName(Step s, Date today) {
  if (s.U == Unit::All)
    return "all time";
  const Period p = PeriodOf(s, today);
  const Granularity g = s.U == Unit::Month     ? Granularity::Month
                        : s.U == Unit::Quarter ? Granularity::Quarter
                                               : Granularity::Year;
  // The period spans exactly one unit, so the bucket of its first day names all of it.
  return BucketOf(p.From, g);
}

}  // namespace orvex::report
