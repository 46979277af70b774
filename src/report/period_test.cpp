// Periods of the command line: every form, relative ones from a fixed today,
// their failures word for word, and the buckets of the by-period table.
#include "report/period.h"

#include <gtest/gtest.h>

namespace orvex::report {
namespace {

// A leap year's March: last-month must end on 29 February, and going one quarter back must cross
// into 2023.
constexpr Date kToday{2024, 3, 15};

// The ISO week rows cover weeks that lie partly in a neighbouring year: 2020-W53 ends in January
// 2021, and 2025-W01 begins in December 2024. The last-month row dated 2024-01-31 checks both the
// step into the previous year and that a day 31 does no harm.
TEST(Period, Forms) {
  struct Case {
    std::string text;
    Date today;
    std::string from;
    std::string to;
  };
  // clang-format off
  const Case cases[] = {
      {"2024",           kToday,         "2024-01-01", "2024-12-31"},
      {"2024Q1",         kToday,         "2024-01-01", "2024-03-31"},
      {"2023q4",         kToday,         "2023-10-01", "2023-12-31"},
      {"2024-02",        kToday,         "2024-02-01", "2024-02-29"},
      {"2023-02",        kToday,         "2023-02-01", "2023-02-28"},
      {"2024-W01",       kToday,         "2024-01-01", "2024-01-07"},
      {"2024-W05",       kToday,         "2024-01-29", "2024-02-04"},
      {"2021-W01",       kToday,         "2021-01-04", "2021-01-10"},
      {"2020-W53",       kToday,         "2020-12-28", "2021-01-03"},
      {"2025-W01",       kToday,         "2024-12-30", "2025-01-05"},
      {"this-month",     kToday,         "2024-03-01", "2024-03-31"},
      {"last-month",     kToday,         "2024-02-01", "2024-02-29"},
      {"last-month",     {2024, 1, 31},  "2023-12-01", "2023-12-31"},
      {"this-year",      kToday,         "2024-01-01", "2024-12-31"},
      {"last-year",      kToday,         "2023-01-01", "2023-12-31"},
      {"last-12-months", kToday,         "2023-04-01", "2024-03-31"},
      {"last-12-months", {2024, 12, 1},  "2024-01-01", "2024-12-31"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Some forms occur twice with different days, so the trace needs today as well as the text.
    SCOPED_TRACE(c.text + " on " + c.today.Text());
    auto p = ParsePeriod(c.text, c.today);
    // Must be an ASSERT: reading p->From from a failed result would be undefined. It ends the
    // whole test, so later rows do not run after a parse failure.
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(p->From, c.from);
    EXPECT_EQ(p->To, c.to);
  }
}

TEST(Period, Flags) {
  // Written out again because kPeriodForms is local to period.cpp. A change to the wording there
  // has to be made here too, or every row that ends in this list fails.
  const std::string forms =
      "expected YYYY, YYYYQn, YYYY-MM, YYYY-Www, this-month, last-month, this-year, last-year or "
      "last-12-months";
  struct Case {
    std::string name;
    std::string from, to, period;
    // An open bound is an empty text, so no flags at all reads as "..", and a lone --from of
    // 2024-01-31 as "2024-01-31..".
    std::string want;  // "FROM..TO" or the failure
  };
  // clang-format off
  const Case cases[] = {
      {"nothing",               "",           "",           "",         ".."},
      {"from only",             "2024-01-31", "",           "",         "2024-01-31.."},
      {"to only",               "",           "2024-02-29", "",         "..2024-02-29"},
      {"both, one day",         "2024-02-29", "2024-02-29", "",         "2024-02-29..2024-02-29"},
      {"period",                "",           "",           "2024Q2",   "2024-04-01..2024-06-30"},
      {"from after to",         "2024-03-02", "2024-03-01", "",         "--from 2024-03-02 is after --to 2024-03-01"},
      {"period and from",       "2024-01-01", "",           "2024",     "--period cannot be combined with --from or --to"},
      {"period and to",         "",           "2024-01-01", "2024",     "--period cannot be combined with --from or --to"},
      {"day not in month",      "2023-02-29", "",           "",         "invalid date \"2023-02-29\" for --from: expected YYYY-MM-DD"},
      {"month 13",              "",           "2024-13-01", "",         "invalid date \"2024-13-01\" for --to: expected YYYY-MM-DD"},
      {"not padded",            "2024-3-1",   "",           "",         "invalid date \"2024-3-1\" for --from: expected YYYY-MM-DD"},
      {"trailing text",         "2024-03-01x","",           "",         "invalid date \"2024-03-01x\" for --from: expected YYYY-MM-DD"},
      {"quarter 5",             "",           "",           "2024Q5",   "invalid period \"2024Q5\" for --period: " + forms},
      {"week 54",               "",           "",           "2020-W54", "invalid period \"2020-W54\" for --period: " + forms},
      {"no week 53 in 2021",    "",           "",           "2021-W53", "invalid period \"2021-W53\" for --period: " + forms},
      {"month 00",              "",           "",           "2024-00",  "invalid period \"2024-00\" for --period: " + forms},
      {"a word",                "",           "",           "thismonth","invalid period \"thismonth\" for --period: " + forms},
      {"a date is no period",   "",           "",           "2024-03-01","invalid period \"2024-03-01\" for --period: " + forms},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row uses a relative word, so kToday has no effect on these results; Forms covers those
    // words.
    auto p = PeriodOfFlags(c.from, c.to, c.period, kToday);
    // Range and message are folded into one text, so a row that should fail but parses shows the
    // range it got instead of touching a missing error.
    EXPECT_EQ(p ? p->From + ".." + p->To : p.error().message, c.want);
  }
}

// Both ends are included even when they touch a bucket by one day: 2023-12-31 to 2024-04-01 gives
// three quarters. The year row starts in June 2022 and still has to reach 2024, which holds only
// if the walk begins in January. Reversed dates give an empty list, not an error.
TEST(Period, Buckets) {
  struct Case {
    std::string first, last;
    Granularity g;
    std::vector<std::string> want;
  };
  // clang-format off
  const Case cases[] = {
      {"2023-11-30", "2024-02-01", Granularity::Month,   {"2023-11", "2023-12", "2024-01", "2024-02"}},
      {"2024-03-01", "2024-03-31", Granularity::Month,   {"2024-03"}},
      {"2023-12-31", "2024-04-01", Granularity::Quarter, {"2023Q4", "2024Q1", "2024Q2"}},
      {"2022-06-01", "2024-01-01", Granularity::Year,    {"2022", "2023", "2024"}},
      {"2024-02-01", "2024-01-01", Granularity::Month,   {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + ".." + c.last);
    EXPECT_EQ(BucketRange(c.first, c.last, c.g), c.want);
  }
  // September is the last month of its quarter, the edge of the rounding: (9 + 2) / 3 = 3, while
  // October would give 4.
  EXPECT_EQ(BucketOf("2024-09-30", Granularity::Quarter), "2024Q3");
  EXPECT_EQ(ParseGranularity("week").error().message,
            "invalid value \"week\" for --by: expected month, quarter or year");
}

// The browser's steps from kToday (2024-03-15), across year ends both ways.
TEST(Period, BrowserSteps) {
  struct Case {
    // Month offset 10 lands exactly on January: 24290 + 10 = 24300 = 2025 * 12, where a month
    // counted from 1 would slip. The Unit::All row carries an offset of 5 to show that it is
    // ignored.
    Step step;
    std::string want;  // name from..to
  };
  // clang-format off
  const Case cases[] = {
      {{Unit::Month, 0},    "2024-03 2024-03-01..2024-03-31"},
      {{Unit::Month, -1},   "2024-02 2024-02-01..2024-02-29"},
      {{Unit::Month, -3},   "2023-12 2023-12-01..2023-12-31"},
      {{Unit::Month, 10},   "2025-01 2025-01-01..2025-01-31"},
      {{Unit::Quarter, 0},  "2024Q1 2024-01-01..2024-03-31"},
      {{Unit::Quarter, -1}, "2023Q4 2023-10-01..2023-12-31"},
      {{Unit::Quarter, 3},  "2024Q4 2024-10-01..2024-12-31"},
      {{Unit::Quarter, 4},  "2025Q1 2025-01-01..2025-03-31"},
      {{Unit::Year, 0},     "2024 2024-01-01..2024-12-31"},
      {{Unit::Year, -1},    "2023 2023-01-01..2023-12-31"},
      {{Unit::All, 5},      "all time .."},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const Period p = PeriodOf(c.step, kToday);
    // Name and range come from separate calls, so joining them also checks that StepName and
    // PeriodOf agree on the same step.
    EXPECT_EQ(StepName(c.step, kToday) + " " + p.From + ".." + p.To, c.want);
  }
  Unit u = Unit::Month;
  std::vector<Unit> seen;
  // The unit is recorded before it advances, so seen starts with Month and u ends one step beyond
  // the last entry. Four rounds match the four units; with another unit in the cycle, u would not
  // be back at Month.
  for (int i = 0; i < 4; ++i, u = NextUnit(u))
    seen.push_back(u);
  EXPECT_EQ(u, Unit::Month);
  EXPECT_EQ(seen, (std::vector<Unit>{Unit::Month, Unit::Quarter, Unit::Year, Unit::All}));
}

}  // namespace
}  // namespace orvex::report
