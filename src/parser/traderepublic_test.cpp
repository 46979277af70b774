/*
 * Feeds parseTRText hand-built layout text with two minor digits and compares the transactions,
 * the stated figures or the whole error message. Headings stand at known offsets, so the offset
 * given to a word or amount decides which column the parser puts it in. Where cases stand in a
 * table, each runs under a trace of its name, which tells which one failed. No PDF is read here.
 */
#include "parser/traderepublic.h"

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

// Headings at DATE 0, TYPE 10, DESCRIPTION 24, MONEY IN 54, MONEY OUT 68, BALANCE 82.
const std::string kHeader = row({{0, "DATE"},
                                 {10, "TYPE"},
                                 {24, "DESCRIPTION"},
                                 {54, "MONEY IN"},
                                 {68, "MONEY OUT"},
                                 {82, "BALANCE"}});

// A page: title, header, then the blocks separated by blank lines.
std::string page(std::initializer_list<std::string> blocks) {
  // The title stands before the header, so the parser has to search past it. The line feed added
  // after each block makes the blank line on which the parser closes that block, and the form feed
  // ends the page.
  std::string out = "Trade Republic Bank GmbH    Page 1 of 1\n\n" + kHeader + "\n\n";
  for (const auto& b : blocks)
    out += b + "\n";
  return out + "\f";
}

// The second line of a block whose date wraps.
const std::string kYear = row({{0, "2024"}});

// A block gives a transaction only when its date text is a full day, month and year and it has a
// balance. The cases near the end lack one or the other: "05 Jan" has no year, "06 Jan 2024" has
// no balance, and the closing line puts "Closing" in the date. On a page without a header no block
// is read at all.
TEST(TradeRepublic, Blocks) {
  struct Case {
    const char* name;
    std::string text;
    // Amounts are in minor units, money in minus money out: "€4.50" under MONEY OUT gives -450.
    std::vector<RawTxn> want;
  };
  // MONEY IN starts at 54 and the parser allows a lead of 5, so an amount at 49 counts and one at
  // 48 stays in the description. An amount at 61 is 7 bytes from both 54 and 68, and the earlier
  // heading wins; at 62 it is 8 and 6 away and becomes money out. A word at 17 ties in the same
  // way between 10 and 24. A hyphen at a line's end joins the next line directly only when a
  // character other than a space precedes it: "Pay-" does, "plan -" does not.
  const Case cases[] = {
      {"card payment over two lines",
       page({lines({row({{0, "05 Jan"},
                         {10, "Card"},
                         {24, "Bakery Main Street"},
                         {68, "€4.50"},
                         {82, "€1,234.56"}}),
                    row({{0, "2024"}, {10, "Transaction"}})})}),
       {{"2024-01-05", "Bakery Main Street", -450, "", "Card Transaction", 123456}}},
      {"amount 5 bytes left of MONEY IN is a column amount",
       page(
           {lines({row({{0, "05 Jan"}, {10, "Card"}, {24, "Refund"}, {49, "€1.00"}, {82, "€2.00"}}),
                   kYear})}),
       {{"2024-01-05", "Refund", 100, "", "Card", 200}}},
      {"amount 6 bytes left of MONEY IN is description text",
       page(
           {lines({row({{0, "05 Jan"}, {10, "Card"}, {24, "Refund"}, {48, "€1.00"}, {82, "€2.00"}}),
                   kYear})}),
       {{"2024-01-05", "Refund €1.00", 0, "", "Card", 200}}},
      {"the minus counts as the amount's start",
       page({lines(
           {row({{0, "05 Jan"}, {24, "Fix"}, {49, "-€1.00"}, {82, "\u2212€2.00"}}), kYear})}),
       {{"2024-01-05", "Fix", -100, "", "", -200}}},
      {"tie between MONEY IN and MONEY OUT goes to MONEY IN",
       page({lines({row({{0, "05 Jan"}, {24, "Tie"}, {61, "€3.00"}, {82, "€3.00"}}), kYear}),
             lines({row({{0, "06 Jan"}, {24, "Past tie"}, {62, "€3.00"}, {82, "€0.00"}}), kYear})}),
       {{"2024-01-05", "Tie", 300, "", "", 300}, {"2024-01-06", "Past tie", -300, "", "", 0}}},
      {"tie between TYPE and DESCRIPTION goes to TYPE",
       page({lines({row({{0, "05 Jan"}, {17, "Odd"}, {24, "Desc"}, {82, "€1.00"}}), kYear})}),
       {{"2024-01-05", "Desc", 0, "", "Odd", 100}}},
      {"money in and out in one block, later balance replaces earlier",
       page({lines({row({{0, "05 Jan"}, {24, "Swap"}, {54, "€10.00"}, {82, "€1.00"}}),
                    row({{0, "2024"}, {68, "€4.00"}, {82, "€7.00"}})})}),
       {{"2024-01-05", "Swap", 600, "", "", 700}}},
      {"wrap rule",
       page({lines({row({{0, "05 Jan"}, {24, "Online Pay-"}, {82, "€1.00"}}),
                    row({{0, "2024"}, {24, "ment Shop"}})}),
             lines({row({{0, "06 Jan"}, {24, "Savings plan -"}, {82, "€1.00"}}),
                    row({{0, "2024"}, {24, "Depot 2"}})}),
             lines({row({{0, "07 Jan"}, {24, "-"}, {82, "€1.00"}}), row({{0, "2024"}, {24, "x-"}}),
                    row({{24, "y"}})})}),
       {{"2024-01-05", "Online Pay-ment Shop", 0, "", "", 100},
        {"2024-01-06", "Savings plan - Depot 2", 0, "", "", 100},
        {"2024-01-07", "- x-y", 0, "", "", 100}}},
      {"leftmost IBAN of the description, ISIN is none",
       page({lines({row({{0, "05 Jan"}, {24, "ISIN US0378331005"}, {82, "€1.00"}}),
                    row({{0, "2024"}, {24, "to GB29NWBK60161331926819"}}),
                    row({{24, "DE89370400440532013000"}})})}),
       {{"2024-01-05", "ISIN US0378331005 to GB29NWBK60161331926819 DE89370400440532013000", 0,
         "GB29NWBK60161331926819", "", 100}}},
      {"blocks that are not transactions",
       page({lines({row({{0, "January 2024"}})}),
             lines({row({{0, "05 Jan"}, {24, "No year"}, {82, "€1.00"}})}),
             lines({row({{0, "06 Jan"}, {24, "No balance"}, {54, "€1.00"}}), kYear}),
             lines({row({{0, "Closing balance"}, {82, "€1.00"}})})}),
       {}},
      {"no header line",
       lines({"Trade Republic", row({{0, "05 Jan"}, {24, "X"}, {82, "€1.00"}}), kYear}) + "\f",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseTRText(c.text, 2);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      const RawTxn& g = (*got)[i];
      const RawTxn& w = c.want[i];
      EXPECT_EQ(g.Date, w.Date);
      EXPECT_EQ(g.Description, w.Description);
      EXPECT_EQ(g.AmountMinor, w.AmountMinor);
      // Searched in the joined description, so an IBAN on a later line of the block is found too.
      // "US0378331005" is none: 8 characters follow "US03" and at least 11 are needed.
      EXPECT_EQ(g.Counterparty, w.Counterparty);
      EXPECT_EQ(g.Type, w.Type);
      EXPECT_EQ(g.BalanceMinor, w.BalanceMinor);
    }
  }
}

// Columns do not carry over between pages, so the same block gives a transaction on page 2 only.
// There "Jan" stands at 7, which is 3 from DATE at 4 and 7 from TYPE at 14. Measured against
// headings at 0 and 10 it would fall under TYPE and the date would be incomplete.
TEST(TradeRepublic, EachPageMeasuresItsOwnHeader) {
  // Page 1 has no header, page 2 one shifted right by 4 bytes, page 3 none.
  const std::string shifted = row({{4, "DATE"},
                                   {14, "TYPE"},
                                   {28, "DESCRIPTION"},
                                   {58, "MONEY IN"},
                                   {72, "MONEY OUT"},
                                   {86, "BALANCE"}});
  const std::string block =
      lines({row({{4, "05 Jan"}, {14, "Card"}, {28, "Shop"}, {72, "€2.00"}, {86, "€8.00"}}),
             row({{4, "2024"}})});
  const std::string text = block + "\f" + shifted + "\n" + block + "\f" + block + "\f";
  auto got = parseTRText(text, 2);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Date, "2024-01-05");
  EXPECT_EQ((*got)[0].Type, "Card");
  EXPECT_EQ((*got)[0].Description, "Shop");
  EXPECT_EQ((*got)[0].AmountMinor, -200);
  EXPECT_EQ((*got)[0].BalanceMinor, 800);
}

TEST(TradeRepublic, Failures) {
  // Takes the inner message from the same parse call the parser makes, so the cases fix only the
  // text wrapped around it.
  auto innerFailure = [](auto r) { return r ? std::string("(no failure)") : r.error().message; };
  const std::string hugeText = "€99,999,999,999,999,999,999.00";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The header pattern does not ask for TYPE or DESCRIPTION, so a line lacking one still counts as
  // the header and fails when measured. "05 Mai 2024" has the shape of a date, so it is an error
  // and not a skipped block. The "Total" amount fails while its line is read, before the block is
  // judged. "€92,233,720,368,547,758.07" is the largest int64_t in minor units, so subtracting
  // -100 overflows.
  const Case cases[] = {
      {"header without TYPE",
       "  " +
           row({{0, "DATE"},
                {24, "DESCRIPTION"},
                {54, "MONEY IN"},
                {68, "MONEY OUT"},
                {82, "BALANCE"}}) +
           "  \n",
       "statement header has no \"TYPE\" column: \"DATE                    DESCRIPTION        "
       "           MONEY IN      MONEY OUT     BALANCE\""},
      {"header without DESCRIPTION on page 2",
       page({}) +
           row({{0, "DATE"}, {10, "TYPE"}, {54, "MONEY IN"}, {68, "MONEY OUT"}, {82, "BALANCE"}}) +
           "\n",
       "statement header has no \"DESCRIPTION\" column: \"DATE      TYPE                   "
       "                     MONEY IN      MONEY OUT     BALANCE\""},
      {"month in another language",
       page({lines({row({{0, "05 Mai"}, {24, "X"}, {82, "€1.00"}}), kYear})}),
       "date \"05 Mai 2024\": " + innerFailure(ParseDate("02 Jan 2006", "05 Mai 2024"))},
      {"amount beyond range, even in a block that is no transaction",
       page({lines({row({{0, "Total"}, {82, hugeText}})})}),
       "amount \"" + hugeText +
           "\": " + innerFailure(ParseAmount("99,999,999,999,999,999,999.00", ".", ",", 2))},
      {"money in minus money out beyond range",
       page({lines({row({{0, "05 Jan"}, {24, "X"}, {40, ""}}),
                    row({{0, "2024"}, {54, "€92,233,720,368,547,758.07"}}), row({{68, "-€1.00"}}),
                    row({{82, "€1.00"}})})}),
       "amount out of range: money in \"€92,233,720,368,547,758.07\" minus money out "
       "\"-€1.00\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseTRText(c.text, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
  }
}

TEST(TradeRepublic, StatedPeriodAndBalances) {
  const std::string opening =
      row({{0, "Period 01 Jan 2024 - 31 Jan 2024"}, {46, "Opening balance €1,238.64"}});
  // The pattern allows any run of white space between label and figure, so the figure may stand
  // under BALANCE. The line also forms a block of its own, which has no full date and adds no row.
  const std::string closing = row({{0, "Closing balance"}, {82, "€1,234,785.22"}});
  const std::string block = lines({row({{0, "05 Jan"}, {24, "X"}, {82, "€1.00"}}), kYear});
  struct Case {
    const char* name;
    std::string text;
    Stated want;
    std::size_t rows;
  };
  // The closing balance is reported as stated: -250 stands although the row's own balance is 100.
  // What the text does not state stays empty.
  const Case cases[] = {
      {"period and opening above the table, closing below it",
       lines({opening, ""}) + page({block, lines({closing})}),
       {"2024-01-01", "2024-01-31", 123864, 123478522},
       1},
      {"last row missing: the stated closing stands beside the rows' balance",
       page({block, lines({row({{0, "Closing balance"}, {82, "-€2.50"}})})}),
       {"", "", std::nullopt, -250},
       1},
      {"nothing stated", page({block}), {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because the parser sets only what it finds and would leave an earlier
    // case's figures in place.
    Stated got;
    auto rows = parseTRText(c.text, 2, &got);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->size(), c.rows);
    EXPECT_EQ(got, c.want);
  }
}

// Stated figures are read from every line, with or without a table, and one that cannot be read
// fails the whole text. The euro sign is dropped before parsing but kept in the quoted message,
// hence "n/a" inside and "€n/a" outside. "€12.3.4" does not fit the pattern for column amounts, so
// only the closing balance check reports it.
TEST(TradeRepublic, UnreadableStatedFiguresFailTheFile) {
  auto innerFailure = [](auto r) { return r ? std::string("(no failure)") : r.error().message; };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"opening balance that is no amount", lines({"Opening balance €n/a"}),
       "opening balance \"€n/a\": " + innerFailure(ParseAmount("n/a", ".", ",", 2))},
      {"closing balance that is no amount, inside the table",
       page({lines({row({{0, "Closing balance"}, {82, "€12.3.4"}})})}),
       "closing balance \"€12.3.4\": " + innerFailure(ParseAmount("12.3.4", ".", ",", 2))},
      {"period with a month in another language", lines({"Period 01 Mai 2024 - 31 Mai 2024"}),
       "period \"01 Mai 2024\" - \"31 Mai 2024\": " +
           innerFailure(ParseDate("02 Jan 2006", "01 Mai 2024"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stated stated;
    auto got = parseTRText(c.text, 2, &stated);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
