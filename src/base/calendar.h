// Calendar days, on the standard library's proleptic Gregorian calendar: every
// date step and difference goes through here, so that no package keeps month
// lengths or leap years of its own. Texts are the index's YYYY-MM-DD.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

using CivilDay = std::chrono::year_month_day;

// The day of these numbers when the calendar has it (2023-02-29 has none).
std::optional<CivilDay> MakeDay(int year, int month, int day);

// The length of a month (1..12) of a year: 28 to 31.
int DaysInMonth(int year, int month);

// A YYYY-MM-DD text, four, two and two digits, naming a day that exists.
std::optional<CivilDay> ParseISODay(std::string_view text);

// YYYY-MM-DD; the year is written with at least four digits.
std::string ISOText(CivilDay d);

// d moved by n days, back when n is negative.
CivilDay AddDays(CivilDay d, int64_t n);

// The days from a to b: positive when b is later.
int64_t DaysBetween(CivilDay a, CivilDay b);

// Monday 0 to Sunday 6.
int WeekdayIndex(CivilDay d);

}  // namespace orvex
