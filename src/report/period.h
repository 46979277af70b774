// Date ranges for the reading commands and the browser's report, and the
// calendar buckets (month, quarter, year) of the month-by-month table. Dates
// are ISO texts (YYYY-MM-DD), so ranges compare as text; relative forms are
// computed from a "today" the caller passes in, never from the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex::report {

// A calendar day.
struct Date {
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31

  std::string Text() const;  // YYYY-MM-DD
  auto operator<=>(const Date&) const = default;
};

// Inclusive bounds as YYYY-MM-DD; an empty bound is open.
struct Period {
  std::string From;
  std::string To;

  bool Unbounded() const { return From.empty() && To.empty(); }
  bool Contains(std::string_view date) const {
    return (From.empty() || date >= From) && (To.empty() || date <= To);
  }
};

enum class Granularity { Month, Quarter, Year };

// A real calendar day written YYYY-MM-DD; fails with "expected YYYY-MM-DD".
[[nodiscard]] Result<Date> ParseDate(std::string_view text);

// 2024, 2024Q1, 2024-03, 2024-W05 (ISO week, Monday to Sunday), this-month,
// last-month, this-year, last-year, last-12-months (this month and the eleven
// before it). Fails with the list of forms expected.
[[nodiscard]] Result<Period> ParsePeriod(std::string_view text, Date today);

// The period of the command-line flags --from, --to and --period (any may be
// empty); the two ways of giving a range do not combine.
[[nodiscard]] Result<Period> PeriodOfFlags(std::string_view from, std::string_view to,
                                           std::string_view period, Date today);

// month, quarter or year.
[[nodiscard]] Result<Granularity> ParseGranularity(std::string_view text);

// The bucket of a YYYY-MM-DD date: "2024-03", "2024Q1" or "2024".
std::string BucketOf(std::string_view date, Granularity g);

// Every bucket from the one of first to the one of last, both included, in
// order; empty when last is before first.
std::vector<std::string> BucketRange(std::string_view first, std::string_view last, Granularity g);

// The local calendar day of the clock.
Date Today();

// The browser's report period: a calendar unit and how many of them before
// (negative) or after today's, or all time.
enum class Unit { Month, Quarter, Year, All };
struct Step {
  Unit U = Unit::All;
  int Offset = 0;
};
// Month, quarter, year, all time, and round again.
Unit NextUnit(Unit u);
// The days of the step, and its name: "2024-03", "2024Q1", "2024" or "all
// time".
Period PeriodOf(Step s, Date today);
std::string StepName(Step s, Date today);

}  // namespace orvex::report
