/*
 * Converts between year-month-day values, YYYY-MM-DD text and day counts. Parsed text ends in
 * MakeDay, so numbers and text pass the same validity check. Steps, differences and weekdays go
 * through sys_days, a plain count of days, which leaves month lengths and leap years to the
 * library.
 */
#include "base/calendar.h"

#include <fmt/format.h>

namespace orvex {

namespace chr = std::chrono;

std::optional<CivilDay> MakeDay(int year, int month, int day) {
  // Checked before the casts: chr::month and chr::day hold a small unsigned value, so 257 could
  // wrap to a valid 1.
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  const CivilDay d{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                   chr::day{static_cast<unsigned>(day)}};
  if (!d.ok())
    return std::nullopt;
  return d;
}

int DaysInMonth(int year, int month) {
  const chr::year_month_day_last last{
      chr::year{year}, chr::month_day_last{chr::month{static_cast<unsigned>(month)}}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::optional<CivilDay> ParseISODay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t widths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + widths[f]; ++i) {
      // A sign fails here too, so "-024" is not read as a year.
      if (text[i] < '0' || text[i] > '9')
        return std::nullopt;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  return MakeDay(fields[0], fields[1], fields[2]);
}

std::string ISOText(CivilDay d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

CivilDay AddDays(CivilDay d, int64_t n) {
  return CivilDay{chr::sys_days{d} + chr::days{n}};
}

int64_t DaysBetween(CivilDay a, CivilDay b) {
  return (chr::sys_days{b} - chr::sys_days{a}).count();
}

int WeekdayIndex(CivilDay d) {
  // iso_encoding gives Monday 1 to Sunday 7.
  return static_cast<int>(chr::weekday{chr::sys_days{d}}.iso_encoding()) - 1;
}

}  // namespace orvex
