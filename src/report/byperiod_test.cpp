// The by-period table: columns over the whole range with empty periods kept,
// transfers left out, row order as ByTag's, totals and the rounded average.
#include "report/byperiod.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvex::report {
namespace {

// Sets the rule's tag and transfer mark, which is what Tag() and IsTransfer() go by when nothing
// else is set. JPY gets no minor digits, so its amounts are whole yen.
model::Transaction txn(std::string date, int64_t amount, std::string tag,
                       std::string currency = "EUR", bool transfer = false) {
  model::Transaction t;
  t.Date = std::move(date);
  t.AmountMinor = amount;
  t.RuleTag = std::move(tag);
  t.Currency = std::move(currency);
  t.RuleTransfer = transfer;
  t.MinorDigits = t.Currency == "JPY" ? 0 : 2;
  return t;
}

// "CUR tag | net per period | total net avg" per row, totals last.
std::vector<std::string> lines(const PeriodTable& t) {
  // The first line holds the column names, so a missing or extra period shows up there as well as
  // in the nets.
  std::vector<std::string> out{fmt::format("{}", fmt::join(t.Periods, " "))};
  auto add = [&](const PeriodRow& r) {
    std::vector<int64_t> nets;
    for (const Cell& c : r.Cells)
      nets.push_back(c.Net());
    // Only the total rows have an empty tag; transactions without one were already named
    // "(untagged)" by Add.
    out.push_back(fmt::format("{} {} | {} | {} {} n={}", r.Currency,
                              r.Tag.empty() ? "TOTAL" : r.Tag, fmt::join(nets, " "), r.Total.Net(),
                              r.AverageNet(), r.Total.Count));
  };
  for (const auto& r : t.Rows)
    add(r);
  for (const auto& r : t.Totals)
    add(r);
  return out;
}

// Rows sort by currency, then by money out, largest first: rent 90000, food 1501, untagged 7,
// salary 0. Food's net is -1000 - 501 + 200 = -1301; over three months that is -433 with remainder
// -2, which rounds to -434. February counts in the average although food has nothing there. Over
// two periods -1501 is -750.5 and rounds away from zero to -751. The transfer of 500000 appears in
// no row, total or count.
TEST(ByPeriod, Tables) {
  const std::vector<model::Transaction> txns = {
      txn("2024-01-05", -1000, "food"),
      txn("2024-01-20", -501, "food"),
      txn("2024-03-02", 200, "food"),
      txn("2024-03-10", -90000, "rent"),
      txn("2024-01-31", 250000, "salary"),
      txn("2024-02-15", -500000, "", "EUR", true),  // a transfer
      txn("2024-02-01", -7, ""),
      txn("2024-02-03", -1500, "food", "JPY"),
  };
  struct Case {
    std::string name;
    Granularity g;
    Period period;
    std::vector<std::string> want;
  };
  // clang-format off
  const Case cases[] = {
      {"months of the data, February kept", Granularity::Month, {}, {
          "2024-01 2024-02 2024-03",
          "EUR rent | 0 0 -90000 | -90000 -30000 n=1",
          "EUR food | -1501 0 200 | -1301 -434 n=3",
          "EUR (untagged) | 0 -7 0 | -7 -2 n=1",
          "EUR salary | 250000 0 0 | 250000 83333 n=1",
          "JPY food | 0 -1500 0 | -1500 -500 n=1",
          "EUR TOTAL | 248499 -7 -89800 | 158692 52897 n=6",
          "JPY TOTAL | 0 -1500 0 | -1500 -500 n=1"}},
      {"quarter", Granularity::Quarter, {}, {
          "2024Q1",
          "EUR rent | -90000 | -90000 -90000 n=1",
          "EUR food | -1301 | -1301 -1301 n=3",
          "EUR (untagged) | -7 | -7 -7 n=1",
          "EUR salary | 250000 | 250000 250000 n=1",
          "JPY food | -1500 | -1500 -1500 n=1",
          "EUR TOTAL | 158692 | 158692 158692 n=6",
          "JPY TOTAL | -1500 | -1500 -1500 n=1"}},
      {"a period's bounds make the columns", Granularity::Month, {"2023-12-01", "2024-01-31"}, {
          "2023-12 2024-01",
          "EUR food | 0 -1501 | -1501 -751 n=2",
          "EUR salary | 0 250000 | 250000 125000 n=1",
          "EUR TOTAL | 0 248499 | 248499 124250 n=3"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeriodGrouper g(c.g);
    for (const auto& t : txns) {
      // The caller filters by date, because Table only skips cells outside its columns and still
      // keeps their row: without this check rent and JPY food would show up as rows of zeros in
      // the bounded case.
      if (c.period.Contains(t.Date)) {
        ASSERT_TRUE(g.Add(t));
      }
    }
    auto table = g.Table(c.period);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(lines(*table), c.want);
  }
}

// The sums can fail at three points. Within one month Add itself fails, as it does for INT64_MIN,
// whose negation has no 64-bit value. Across two months each cell fits and Table fails on the
// row's total, still naming the tag. Across two tags each row fits and only the currency's total
// fails, so the message names no tag.
TEST(ByPeriod, SumsBeyondSixtyFourBitsFail) {
  constexpr int64_t kMax = INT64_MAX;  // 92233720368547758.07 at two digits
  struct Case {
    std::string name;
    std::vector<model::Transaction> txns;
    std::string message;  // empty: sums fit
  };
  const std::string tagged = "total of \"a\" in EUR exceeds the representable range";
  // clang-format off
  const Case cases[] = {
      {"two largest in one month",       {txn("2024-01-01", kMax, "a"), txn("2024-01-02", kMax, "a")},      tagged},
      {"the smallest amount alone",      {txn("2024-01-01", INT64_MIN, "a")},                               tagged},
      {"two largest in two months",      {txn("2024-01-01", kMax, "a"), txn("2024-02-01", kMax, "a")},      tagged},
      {"two largest in two tags",        {txn("2024-01-01", kMax, "a"), txn("2024-01-01", kMax, "b")},      "total of EUR exceeds the representable range"},
      {"the largest averaged",           {txn("2024-01-01", kMax, "a"), txn("2024-03-01", 0, "b")},         ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeriodGrouper g(Granularity::Month);
    Status added;
    for (const auto& t : c.txns) {
      added = g.Add(t);
      if (!added)
        break;
    }
    // Starts as a failure so that a skipped Table call cannot pass for a success; it is replaced
    // once every Add has worked.
    Result<PeriodTable> table = Fail("not reached");
    if (added)
      table = g.Table({});
    // The first failure counts, from Add or else from Table; empty means both succeeded.
    const std::string got = !added ? added.error().message : table ? "" : table.error().message;
    EXPECT_EQ(got, c.message);
    if (c.message.empty()) {
      ASSERT_TRUE(table);
      ASSERT_EQ(table->Totals.size(), 1u);
      // The zero amount on 1 March stretches the range to three columns, and the remainder of 1
      // out of 3 is below half.
      EXPECT_EQ(table->Totals[0].AverageNet(), kMax / 3);  // rounded down from .33
    }
  }
}

// A transfer must leave no trace, not even in the first and last date seen; otherwise January
// would appear as an empty column.
TEST(ByPeriod, NothingGivesNoColumns) {
  PeriodGrouper g(Granularity::Month);
  ASSERT_TRUE(g.Add(txn("2024-01-01", -100, "", "EUR", true)));
  auto t = g.Table({});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Periods.empty());
  EXPECT_TRUE(t->Rows.empty());
}

}  // namespace
}  // namespace orvex::report
