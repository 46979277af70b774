/*
 * Checks parseNLBText from layout text to transactions, stated figures and failure messages. Most
 * inputs are built with row(), which places each cell at a byte column, and lines(), which ends
 * each line; a form feed between them starts a new page. The columns matter, because gaps of four
 * or more spaces separate fields and the indent decides whether a line continues the transaction
 * above. Where a failure passes on the text of ParseDate or ParseAmount, some tests ask that
 * function for it, so that they pin the wrapping and not the wording.
 */
#include "parser/nlb.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "parser/amount.h"
#include "parser/layout.h"
#include "parser/layout_testing.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using testing::lines;
using testing::row;

// The line most cases start from. Its description begins at column 12, the least indent a
// continuation needs after it. The account ends at column 63 and the amount starts at 68, so the
// gaps between its cells are wide enough to split on.
const std::string kCardLine = row({{0, "05.01.24"},
                                   {12, "PAYMENT CARD"},
                                   {40, "SI56 0123 4567 8901 234"},
                                   {68, "-12,50"},
                                   {80, "1.234,56"}});

// Reads well-formed text and compares the rows field by field. Amounts and balances are expected
// in minor units: "-12,50" at two digits is -1250.
TEST(NLB, TransactionAndContinuationLines) {
  struct Case {
    const char* name;
    std::string text;
    int digits;
    std::vector<RawTxn> want;
  };
  // Each case bends one rule of the line format. At three digits "+1,5" is 1500 and "1.000" is
  // 1000000, since the dot groups thousands. Two-digit years turn between 68, read as 2068, and
  // 69, read as 1969. In the last case the text is indented but follows no transaction, and the
  // bare date has no white space after it, so neither gives a row nor a failure.
  const Case cases[] = {
      {"line alone",
       lines({kCardLine}),
       2,
       {{"2024-01-05", "PAYMENT CARD", -1250, "SI56 0123 4567 8901 234", "", 123456}}},
      {"continuation to the description column",
       lines({kCardLine, row({{12, "SHOP LTD"}, {40, "LJUBLJANA"}})}),
       2,
       {{"2024-01-05", "PAYMENT CARD SHOP LTD", -1250, "SI56 0123 4567 8901 234 LJUBLJANA", "",
         123456}}},
      {"continuation indented further, third piece ignored",
       lines({kCardLine, row({{20, "SHOP"}, {30, "LJ"}, {40, "REF 1"}})}),
       2,
       {{"2024-01-05", "PAYMENT CARD SHOP", -1250, "SI56 0123 4567 8901 234 LJ", "", 123456}}},
      {"line indented less than the description column is not a continuation",
       lines({kCardLine, row({{11, "SHOP LTD"}})}),
       2,
       {{"2024-01-05", "PAYMENT CARD", -1250, "SI56 0123 4567 8901 234", "", 123456}}},
      {"blank lines do not end continuation",
       lines({kCardLine, "", "   \t", row({{12, "SHOP"}})}),
       2,
       {{"2024-01-05", "PAYMENT CARD SHOP", -1250, "SI56 0123 4567 8901 234", "", 123456}}},
      {"counterparty only from a continuation, description collapsed",
       lines({row({{0, "01.02.24"}, {12, "A   B"}, {60, "+1,00"}, {72, "2,00"}}),
              row({{12, "C\tD"}, {40, "ACME"}})}),
       2,
       {{"2024-02-01", "A B C D", 100, "ACME", "", 200}}},
      {"signed numbers in the description, minus sign, trailing minus balance",
       lines({row({{0, "01.02.24"},
                   {12, "REFUND -5,00 +3,00"},
                   {60, "\u2212100,00"},
                   {72, "1.234,56-"}}),
              row({{0, "02.02.24"}, {12, "X"}, {60, "+0,01"}, {72, "\u22121.234,55"}})}),
       2,
       {{"2024-02-01", "REFUND -5,00 +3,00", -10000, "", "", -123456},
        {"2024-02-02", "X", 1, "", "", -123455}}},
      {"later account piece replaces an earlier one, IBAN without spaces",
       lines({row({{0, "01.02.24"},
                   {12, "X"},
                   {20, "SI56 1111 2222 3333 444"},
                   {50, "SI56111122223333555"},
                   {75, "+1,00"},
                   {85, "1,00"}})}),
       2,
       {{"2024-02-01", "X", 100, "SI56111122223333555", "", 100}}},
      {"not an IBAN stays in the description",
       lines({row({{0, "01.02.24"},
                   {12, "X"},
                   {20, "SI56 1111 2222 3333 44"},
                   {50, "+1,00"},
                   {60, "1,00"}})}),
       2,
       {{"2024-02-01", "X SI56 1111 2222 3333 44", 100, "", "", 100}}},
      {"two-digit years and other minor digits",
       lines({row({{0, "31.12.68"}, {12, "X"}, {30, "+1,5"}, {40, "1.000"}}),
              row({{0, "01.01.69"}, {12, "Y"}, {30, "-0,125"}, {40, "999,875"}})}),
       3,
       {{"2068-12-31", "X", 1500, "", "", 1000000}, {"1969-01-01", "Y", -125, "", "", 999875}}},
      {"trailing carriage return and spaces",
       lines({kCardLine + " \t\r"}),
       2,
       {{"2024-01-05", "PAYMENT CARD", -1250, "SI56 0123 4567 8901 234", "", 123456}}},
      {"no transaction lines",
       lines({"Datum       Opis", row({{12, "indented text"}}), "05.01.24", "Total  +1,00  2,00"}),
       2,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseNLBText(c.text, c.digits);
    ASSERT_TRUE(got) << got.error().message;
    // Stops the test on a differing count, since the loop below indexes `got` by the size of
    // `want`.
    ASSERT_EQ(got->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      const RawTxn& g = (*got)[i];
      const RawTxn& w = c.want[i];
      EXPECT_EQ(g.Date, w.Date);
      EXPECT_EQ(g.Description, w.Description);
      EXPECT_EQ(g.AmountMinor, w.AmountMinor);
      EXPECT_EQ(g.Counterparty, w.Counterparty);
      // The parser leaves the type unset, so it is compared with a fixed empty string.
      EXPECT_EQ(g.Type, "");
      EXPECT_EQ(g.BalanceMinor, w.BalanceMinor);
    }
  }
}

// The card line leaves the description column at 12, and "BROUGHT FORWARD" stands exactly there,
// so the indent alone would let it through. The page's own transaction count is what keeps it out.
TEST(NLB, NoContinuationAcrossPages) {
  // Page 2 opens with a line indented to the description column; the
  // transaction that ended page 1 must not take it.
  const std::string text =
      lines({kCardLine}) + "\f" +
      lines({"Header", row({{12, "BROUGHT FORWARD"}, {40, "SI56"}}),
             row({{0, "06.01.24"}, {12, "NEXT"}, {68, "+1,00"}, {80, "1.235,56"}}),
             row({{12, "MORE"}})}) +
      "\f";
  auto got = parseNLBText(text, 2);
  ASSERT_TRUE(got) << got.error().message;
  // The closing form feed adds no row.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Description, "PAYMENT CARD");
  EXPECT_EQ((*got)[0].Counterparty, "SI56 0123 4567 8901 234");
  // After the page's own first transaction, continuation works again.
  EXPECT_EQ((*got)[1].Description, "NEXT MORE");
  EXPECT_EQ((*got)[1].Counterparty, "");
}

// A dated line that cannot be read fails the whole text, with its line number, the part at fault
// and the reason.
TEST(NLB, Failures) {
  // Gives ParseDate's own message for the same layout the parser uses. Should the date be
  // accepted, "(parsed)" makes the comparison fail visibly.
  auto dateFailure = [](std::string_view text) {
    auto r = ParseDate("02.01.06", text);
    return r ? std::string("(parsed)") : r.error().message;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The first case counts lines from the start of page 2: a header, a blank line, an indented date
  // that is no transaction start, then the failing line as number 4. A missing sign or trailing
  // text breaks the line pattern, so the whole trimmed line is quoted. Figures such as "-1,2,3"
  // fit the pattern and fail later in ParseAmount, which is why just the figure is quoted.
  const Case cases[] = {
      {"one number only, line counted within its page",
       lines({kCardLine}) + "\f" + lines({"Header", "", "  05.01.24    PAYMENT    -12,50  "}) +
           lines({"05.01.24    PAYMENT    -12,50  "}),
       "line 4: line starts with a date but has no amount and balance: "
       "\"05.01.24    PAYMENT    -12,50\""},
      {"unsigned amount", lines({row({{0, "05.01.24"}, {12, "X"}, {30, "12,50"}, {40, "1,00"}})}),
       "line 1: line starts with a date but has no amount and balance: "
       "\"05.01.24    X                 12,50     1,00\""},
      {"text after the balance",
       lines({row({{0, "05.01.24"}, {12, "X"}, {30, "+12,50"}, {40, "1,00"}, {50, "EUR"}})}),
       "line 1: line starts with a date but has no amount and balance: "
       "\"05.01.24    X                 +12,50    1,00      EUR\""},
      {"30 February", lines({"", row({{0, "30.02.24"}, {12, "X"}, {30, "+1,00"}, {40, "1,00"}})}),
       "line 2: date \"30.02.24\": " + dateFailure("30.02.24")},
      {"month 13", lines({row({{0, "01.13.24"}, {12, "X"}, {30, "+1,00"}, {40, "1,00"}})}),
       "line 1: date \"01.13.24\": " + dateFailure("01.13.24")},
      {"amount with two decimal commas",
       lines({row({{0, "01.02.24"}, {12, "X"}, {30, "-1,2,3"}, {40, "1,00"}})}),
       "line 1: amount \"-1,2,3\": cannot parse amount \"-1,2,3\": multiple decimal separators"},
      {"balance with two decimal commas",
       lines({row({{0, "01.02.24"}, {12, "X"}, {30, "-1,00"}, {40, "1,2,3-"}})}),
       "line 1: balance \"1,2,3-\": cannot parse amount \"1,2,3-\": multiple decimal "
       "separators"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseNLBText(c.text, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
  }
}

// Passes a Stated to the parser and checks both what it collects and that these lines add no
// transactions.
TEST(NLB, StatedPeriodAndBalances) {
  // The period stands behind other text on its line, which works because its pattern is not tied
  // to the line start.
  const std::string period =
      row({{0, "Račun / Account: SI56"}, {49, "Obdobje / Period: 28.12.2023 - 15.01.2024"}});
  // The balance labels, unlike the period, must open their line, with nothing but white space
  // before them.
  const std::string opening = row({{0, "Začetno stanje / Opening balance"}, {82, "1.319,90"}});
  const std::string closing = row({{0, "Končno stanje / Closing balance"}, {82, "2.404,56"}});
  struct Case {
    const char* name;
    std::string text;
    Stated want;
    std::size_t rows;
  };
  // Page 2 of the first case has no transaction, yet its closing balance is read, because stated
  // figures are looked for before the continuation check. The third case shows that the parser
  // does not reconcile: the row's balance is 123456, the stated closing 240456, and both are
  // returned as they stand.
  const Case cases[] = {
      {"period and both balances, over two pages",
       lines({period, opening, kCardLine}) + "\f" + lines({closing}),
       {"2023-12-28", "2024-01-15", 131990, 240456},
       1},
      {"closing below zero with a trailing minus",
       lines({row({{0, "Končno stanje / Closing balance"}, {82, "60,44-"}})}),
       {"", "", std::nullopt, -6044},
       0},
      {"last row missing: the stated closing stands beside the rows' balance",
       lines({opening, kCardLine, closing}),
       {"", "", 131990, 240456},
       1},
      {"nothing stated", lines({kCardLine}), {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case: parseNLBText sets the figures it finds and clears none, so values
    // from one case would show up in the next.
    Stated got;
    auto rows = parseNLBText(c.text, 2, &got);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->size(), c.rows);
    EXPECT_EQ(got, c.want);
  }
}

// A recognised label with an unreadable figure is a failure and not a missing value, even if the
// transactions before it were read.
TEST(NLB, UnreadableStatedFiguresFailTheFile) {
  // Uses the parser's own separators, decimal comma and dot for thousands, so the expected reason
  // is the one the parser wraps.
  auto amountFailure = [](std::string_view text) {
    auto r = ParseAmount(text, ",", ".", 2);
    return r ? std::string("(parsed)") : r.error().message;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"opening balance that is no amount",
       lines({kCardLine, row({{0, "Začetno stanje / Opening balance"}, {82, "n/a"}})}),
       "line 2: opening balance \"n/a\": " + amountFailure("n/a")},
      {"closing balance with two decimal commas",
       lines({row({{0, "Končno stanje / Closing balance"}, {82, "2,404,56"}})}),
       "line 1: closing balance \"2,404,56\": " + amountFailure("2,404,56")},
      {"period ending before it starts", lines({"Obdobje / Period: 15.01.2024 - 28.12.2023"}),
       "line 1: period \"15.01.2024\" - \"28.12.2023\": ends before it starts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stated stated;
    auto got = parseNLBText(c.text, 2, &stated);
    // Stops here if the text was read, since there would be no error to take the message from.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
