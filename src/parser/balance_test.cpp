/*
 * Pins the warnings CheckBalances gives for small hand-built statements: an ordinary break, sums
 * that leave the 64-bit range, and a row that states no balance. The tests build their rows
 * through one helper and look at the whole list of warnings, so an extra one fails as well as a
 * missing one.
 */
#include "parser/balance.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvex::parser {
namespace {

RawTxn row(std::string date, std::string desc, int64_t amount,
           std::optional<int64_t> balance = std::nullopt) {
  return RawTxn{.Date = std::move(date),
                .Description = std::move(desc),
                .AmountMinor = amount,
                .BalanceMinor = balance};
}

TEST(CheckBalances, WarnsAtTheBreakAndContinuesFromTheStatedBalance) {
  const std::vector<RawTxn> rows = {
      row("2024-01-01", "opening", 0, 10000),
      row("2024-01-02", "salary", 1000, 11000),
      row("2024-01-03", "shop", -500, 10000),
      row("2024-01-04", "cafe", -200, 9800),
  };
  // The shop row should leave 11000 - 500 = 10500 but states 10000. The cafe row then holds, since
  // 10000 - 200 = 9800 starts from the stated figure.
  EXPECT_EQ(CheckBalances(rows, 2),
            std::vector<std::string>{"balance chain breaks at 2024-01-03 \"shop\": statement says "
                                     "100.00, previous balance plus amount is 105.00"});
}

TEST(CheckBalances, ASumBeyondSixtyFourBitsIsABreak) {
  constexpr int64_t kMax = INT64_MAX;  // 92233720368547758.07 at two digits
  // INT64_MAX plus INT64_MIN is exactly -1, so "down" holds between the two overflows.
  const std::vector<RawTxn> rows = {
      row("2024-01-01", "opening", kMax, kMax),
      row("2024-01-02", "again", kMax, kMax),
      row("2024-01-03", "down", INT64_MIN, -1),
      row("2024-01-04", "further", INT64_MIN, 0),
  };
  EXPECT_EQ(
      CheckBalances(rows, 2),
      (std::vector<std::string>{
          "balance chain breaks at 2024-01-02 \"again\": statement says "
          "92233720368547758.07, previous balance plus amount exceeds the representable range",
          "balance chain breaks at 2024-01-04 \"further\": statement says 0.00, previous "
          "balance plus amount exceeds the representable range"}));
}

TEST(CheckBalances, RowsWithoutBalanceAreLeftOut) {
  const std::vector<RawTxn> rows = {
      row("2024-01-01", "a", 0, 10000),
      row("2024-01-02", "no balance", -9999),
      row("2024-01-03", "b", -100, 9900),
  };
  EXPECT_TRUE(CheckBalances(rows, 2).empty());
}

}  // namespace
}  // namespace orvex::parser
