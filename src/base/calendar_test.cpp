/*
 * Checks the calendar functions against tables of known days, one table per test. Later tests use
 * ParseISODay to build their inputs, so a fault in parsing can show up in them as well. Each loop
 * sets a trace first, so that a failure names its row.
 */
#include "base/calendar.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// The century rows pin the leap rule: 1900 and 2100 divide by 100 but not by 400, while 2000 and
// year 0 divide by 400.
TEST(Calendar, MonthLengthsAndLeapYears) {
  struct Case {
    int year, month, days;
  };
  // clang-format off
  const Case cases[] = {
      {2024, 1, 31}, {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29},
      {2100, 2, 28}, {2024, 4, 30}, {2024, 6, 30}, {2024, 9, 30}, {2024, 11, 30},
      {2024, 12, 31}, {0, 2, 29},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
    EXPECT_TRUE(MakeDay(c.year, c.month, c.days).has_value());
    // After a 31-day month this asks for day 32, which the range check refuses; after a shorter
    // one, only the calendar check can.
    EXPECT_FALSE(MakeDay(c.year, c.month, c.days + 1).has_value());
  }
  EXPECT_FALSE(MakeDay(2024, 0, 1).has_value());
  EXPECT_FALSE(MakeDay(2024, 13, 1).has_value());
  EXPECT_FALSE(MakeDay(2024, 1, 0).has_value());
}

TEST(Calendar, ReadsOnlyRealDaysInTheIndexForm) {
  struct Case {
    const char* text;
    bool ok;
  };
  // clang-format off
  const Case cases[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2024-04-31", false},
      {"0001-01-01", true},  {"9999-12-31", true},  {"2024-00-10", false},
      {"2024-1-05", false},  {"2024-01-5", false},  {"2024/01/05", false},
      {"20240105", false},   {"2024-01-05 ", false}, {"2024-0a-05", false},
      {"-024-01-05", false}, {"", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = ParseISODay(c.text);
    // An assertion, since a wrong outcome leaves no text worth comparing.
    ASSERT_EQ(d.has_value(), c.ok);
    if (d) {
      EXPECT_EQ(ISOText(*d), c.text);
    }
  }
}

// The long row counts 54 years of 365 days plus 13 leap days: 19710 + 13 = 19723.
TEST(Calendar, StepsAndDifferencesCrossMonthsYearsAndLeapDays) {
  struct Case {
    const char* from;
    int64_t days;
    const char* to;
  };
  // clang-format off
  const Case cases[] = {
      {"2024-01-31",    1, "2024-02-01"},
      {"2024-02-28",    1, "2024-02-29"},
      {"2023-02-28",    1, "2023-03-01"},
      {"2024-12-31",    1, "2025-01-01"},
      {"2024-03-01",   -1, "2024-02-29"},
      {"2025-01-01",  -1, "2024-12-31"},
      {"2024-01-01",  366, "2025-01-01"},
      {"2023-01-01",  365, "2024-01-01"},
      {"1970-01-01", 19723, "2024-01-01"},
      {"2024-05-17",    0, "2024-05-17"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " + " << c.days);
    const auto from = ParseISODay(c.from);
    const auto to = ParseISODay(c.to);
    ASSERT_TRUE(from && to);
    EXPECT_EQ(ISOText(AddDays(*from, c.days)), c.to);
    EXPECT_EQ(DaysBetween(*from, *to), c.days);
    // Swapping the days must flip only the sign.
    EXPECT_EQ(DaysBetween(*to, *from), -c.days);
  }
}

TEST(Calendar, WeekdaysRunFromMonday) {
  struct Case {
    const char* day;
    int weekday;
  };
  // clang-format off
  const Case cases[] = {
      {"2024-01-01", 0}, {"1970-01-01", 3}, {"2024-02-29", 3},
      {"2023-12-31", 6}, {"2000-01-01", 5},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    // Dereferenced unchecked, so every day in the table must exist.
    EXPECT_EQ(WeekdayIndex(*ParseISODay(c.day)), c.weekday);
  }
}

}  // namespace
}  // namespace orvex
