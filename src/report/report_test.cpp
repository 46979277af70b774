// Tag and currency totals: grouping, transfers left out, sums and counts,
// the sort order, and the digits each row prints with.
#include "report/report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvex::report {
namespace {

// Describes transactions as short rows, turns them into model transactions and renders the
// resulting totals as lines of text, so whole lists are compared with their order. The table tests
// send the same input through ByTag and Totals and, one transaction at a time, through Grouper's
// Merge, and the routes must agree; the overflow test streams through Add as well. Rows are filled
// by position and the trailing fields have defaults, so a new field belongs at the end.
struct T {
  std::string currency;
  int64_t amount;
  std::string ruleTag = "";
  std::string manualTag = "";
  bool ruleTransfer = false;
  std::optional<bool> manualTransfer = std::nullopt;
  int digits = 2;
};

// Rule and manual values are copied separately, leaving it to the model's Tag() and IsTransfer()
// to settle which one counts.
std::vector<model::Transaction> Txns(const std::vector<T>& ts) {
  std::vector<model::Transaction> out;
  for (const T& t : ts) {
    model::Transaction m;
    m.Currency = t.currency;
    m.AmountMinor = t.amount;
    m.RuleTag = t.ruleTag;
    m.ManualTag = t.manualTag;
    m.RuleTransfer = t.ruleTransfer;
    m.ManualTransfer = t.manualTransfer;
    m.MinorDigits = t.digits;
    out.push_back(m);
  }
  return out;
}

// "CUR tag in out count digits" per row.
std::vector<std::string> Rows(const std::vector<TagTotal>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    out.push_back(
        fmt::format("{} {} {} {} {} {}", r.Currency, r.Tag, r.In, r.Out, r.Count, r.Digits));
  }
  return out;
}

// "CUR in out digits" per row; a currency total carries no count.
std::vector<std::string> Rows(const std::vector<CurrencyTotal>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(fmt::format("{} {} {} {}", r.Currency, r.In, r.Out, r.Digits));
  return out;
}

using Lines = std::vector<std::string>;

TEST(ReportTest, ByTagAndTotals) {
  struct Case {
    std::string name;
    std::vector<T> txns;
    Lines byTag;
    Lines totals;
  };
  // In the sorting case Rent precedes food at equal spending because the byte of R is below that
  // of f, and salary comes last with nothing spent. In the untagged case 4 + 8 + 16 gives 28 from
  // three transactions. In the digits case tag a keeps the 0 of its first transaction, but b spent
  // 100 against 12 and sorts first, so the JPY total takes b's 3.
  const Case cases[] = {
      {"no transactions", {}, {}, {}},
      {"only transfers", {{"EUR", -100, "x", "", true}, {"EUR", 100, "", "", false, true}}, {}, {}},
      {"manual transfer mark overrides the rule's",
       {{"EUR", -100, "move", "", true, false}, {"EUR", -200, "food", "", false, true}},
       {"EUR move 0 100 1 2"},
       {"EUR 0 100 2"}},
      {"same tag in two currencies",
       {{"USD", -300, "food"}, {"EUR", -100, "food"}, {"eur", -1, "food"}},
       {"EUR food 0 100 1 2", "USD food 0 300 1 2", "eur food 0 1 1 2"},
       {"EUR 0 100 2", "USD 0 300 2", "eur 0 1 2"}},
      {"spending descending, income-only last, equal spending by bytes",
       {{"EUR", 5000, "salary"},
        {"EUR", -2000, "food"},
        {"EUR", -50000, "travel"},
        {"EUR", -2000, "Rent"},
        {"EUR", 100, "food"}},
       {"EUR travel 0 50000 1 2", "EUR Rent 0 2000 1 2", "EUR food 100 2000 2 2",
        "EUR salary 5000 0 1 2"},
       {"EUR 5100 54000 2"}},
      {"zero amount counts but adds nothing",
       {{"EUR", 0, "fee"}, {"EUR", -5, "fee"}},
       {"EUR fee 0 5 2 2"},
       {"EUR 0 5 2"}},
      {"effective tag, and the literal untagged joins the untagged",
       {{"EUR", -1, "groceries"},
        {"EUR", -2, "groceries", "gifts"},
        {"EUR", -4},
        {"EUR", -8, "(untagged)"},
        {"EUR", -16, "", "(untagged)"}},
       {"EUR (untagged) 0 28 3 2", "EUR gifts 0 2 1 2", "EUR groceries 0 1 1 2"},
       {"EUR 0 31 2"}},
      {"digits of the first transaction; the total's of the first sorted row",
       {{"JPY", -5, "a", "", false, std::nullopt, 0},
        {"JPY", -7, "a", "", false, std::nullopt, 2},
        {"JPY", -100, "b", "", false, std::nullopt, 3}},
       {"JPY b 0 100 1 3", "JPY a 0 12 2 0"},
       {"JPY 0 112 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = Txns(c.txns);
    const auto rows = ByTag(input);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(Rows(*rows), c.byTag);
    const auto totals = Totals(*rows);
    ASSERT_TRUE(totals) << totals.error().message;
    EXPECT_EQ(Rows(*totals), c.totals);

    // The same rows summed per transaction first, then merged.
    Grouper merged;
    for (const model::Transaction& t : input) {
      // Add leaves transfers out itself, but a TagTotal has no transfer mark, so Merge would sum
      // them.
      if (t.IsTransfer())
        continue;
      // Zero goes to the In side, as in Grouper::add; it changes no sum but still counts as one.
      const bool in = t.AmountMinor >= 0;
      ASSERT_TRUE(merged.Merge({.Tag = t.Tag(),
                                .Currency = t.Currency,
                                .In = in ? t.AmountMinor : 0,
                                .Out = in ? 0 : -t.AmountMinor,
                                .Count = 1,
                                .Digits = t.MinorDigits}));
    }
    // Equality here also covers the digits of the first merge and the replacement of an empty tag
    // by "(untagged)".
    EXPECT_EQ(Rows(merged.Rows()), c.byTag);
  }
}

// Income and spending are kept apart until Net: 3000 - 1000 is 2000, 0 - 250 is -250, and the
// currency gives 3000 - 1250, or 1750.
TEST(ReportTest, Net) {
  const auto rows =
      ByTag(Txns({{"EUR", 3000, "mixed"}, {"EUR", -1000, "mixed"}, {"EUR", -250, "out"}}));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // The indexes below rely on the sort: mixed spent 1000 and out only 250, so mixed comes first.
  EXPECT_EQ((*rows)[0].Tag, "mixed");
  EXPECT_EQ((*rows)[0].Net(), 2000);
  EXPECT_EQ((*rows)[1].Net(), -250);
  const auto totals = Totals(*rows);
  ASSERT_TRUE(totals);
  ASSERT_EQ(totals->size(), 1u);
  EXPECT_EQ((*totals)[0].Net(), 1750);
}

// A sum can leave the range within one tag, or only in Totals when each tag fits alone. In and Out
// are separate sums, so the largest amount fits in both at once.
TEST(ReportTest, SumsBeyondSixtyFourBitsFail) {
  constexpr int64_t kMax = INT64_MAX;  // 92233720368547758.07 at two digits
  // Its magnitude is one more than kMax, so Out cannot hold it even when starting from zero.
  constexpr int64_t kMin = INT64_MIN;
  struct Case {
    std::string name;
    std::vector<T> txns;
    std::string message;  // empty: sums fit
    Lines totals;
  };
  // clang-format off
  const Case cases[] = {
      {"two largest in one tag",        {{"EUR", kMax, "a"}, {"EUR", kMax, "a"}},         "total of \"a\" in EUR exceeds the representable range", {}},
      {"two largest spent in one tag",  {{"EUR", -kMax, "a"}, {"EUR", -kMax, "a"}},       "total of \"a\" in EUR exceeds the representable range", {}},
      {"the smallest amount alone",     {{"EUR", kMin, "a"}},                             "total of \"a\" in EUR exceeds the representable range", {}},
      {"two largest in two tags",       {{"EUR", kMax, "a"}, {"EUR", kMax, "b"}},         "total of EUR exceeds the representable range",          {}},
      {"largest in and out",            {{"EUR", kMax, "a"}, {"EUR", -kMax, "a"}},        "",  {"EUR 9223372036854775807 9223372036854775807 2"}},
      {"largest in two currencies",     {{"EUR", kMax, "a"}, {"USD", kMax, "a"}},         "",  {"EUR 9223372036854775807 0 2", "USD 9223372036854775807 0 2"}},
      {"a transfer is not summed",      {{"EUR", kMax, "a"}, {"EUR", kMax, "", "", true}}, "", {"EUR 9223372036854775807 0 2"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = Txns(c.txns);
    auto rows = ByTag(input);
    Grouper g;
    // A default Status is success, so it stays so when no Add fails.
    Status streamed;
    for (const auto& t : input) {
      streamed = g.Add(t);
      // Stops at the first failure, as ByTag does, so that the two messages can be compared.
      if (!streamed)
        break;
    }
    // Merged per transaction, a sum leaves the range just the same (the
    // smallest amount has no magnitude to merge; Add alone refuses it).
    Grouper merged;
    Status merging;
    for (const auto& t : input) {
      if (t.IsTransfer() || t.AmountMinor == kMin)
        continue;
      const bool in = t.AmountMinor >= 0;
      // Digits are left at 0 because the merged rows are not read here, only the status.
      merging = merged.Merge({.Tag = t.Tag(),
                              .Currency = t.Currency,
                              .In = in ? t.AmountMinor : 0,
                              .Out = in ? 0 : -t.AmountMinor,
                              .Count = 1});
      if (!merging)
        break;
    }
    // The two-tags row does not enter here: each tag fits, so streaming succeeds and the failure
    // comes from Totals.
    if (!streamed && c.txns.front().amount != kMin) {
      ASSERT_FALSE(merging);
      EXPECT_EQ(merging.error().message, streamed.error().message);
    }
    // Placeholder, since a Result needs a value or an error; it is replaced when ByTag succeeds
    // and not read otherwise.
    Result<std::vector<CurrencyTotal>> totals = Fail("not reached");
    if (rows) {
      ASSERT_TRUE(streamed);
      totals = Totals(*rows);
    } else {
      ASSERT_FALSE(streamed);
      EXPECT_EQ(streamed.error().message, rows.error().message);
    }
    // Picks the first stage that failed, or an empty Error when both succeeded, which matches the
    // empty message of the rows that fit. The reference keeps the temporary alive.
    const Error& failure = rows ? (totals ? Error{} : totals.error()) : rows.error();
    EXPECT_EQ(failure.message, c.message);
    if (c.message.empty()) {
      ASSERT_TRUE(totals) << totals.error().message;
      EXPECT_EQ(Rows(*totals), c.totals);
    }
  }
}

}  // namespace
}  // namespace orvex::report
