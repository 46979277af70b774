// QIF sections, the date forms and their order, amounts with grouping, and
// broken records.
#include "extractors/qif.h"

#include <gtest/gtest.h>

#include "extractors/extract_testing.h"

namespace orvex::extractors {
namespace {

using testing::Fixture;

// Binds the shared testing helper to ParseQIF, so a case is a QIF text going in and CSV text
// coming out. Keeping the result as a Result lets the same helper serve the tests that expect an
// error message as well as those that expect records.
Result<std::string> Extract(std::string_view text, Options options = {}) {
  return testing::Extract(ParseQIF, text, options);
}

TEST(ParseQIF, Statements) {
  // The wanted text is compared as CSV, so a description holding a comma or quotes appears quoted,
  // with inner quotes doubled. Amounts keep the decimals they were written with: -500 gains none
  // and -3.754 is not rounded. The literal for M\xC3\xB6belhaus is split in two because a hex
  // escape takes as many hex digits as follow, and the b and e of the name would otherwise join
  // it.
  const testing::FixtureCase cases[] = {
      {"US bank export",
       "bank-us.qif",
       {},
       "2024-01-03,WHOLE FOODS #114 - POS PURCHASE,-42.10\n"
       "2024-01-05,ACME PAYROLL,2500.00\n"
       "2024-01-09,\"Smith, \"\"Landlords\"\"\",-1200.00\n"
       "2024-01-15,TRANSFER TO SAVINGS,-500\n"
       "1999-12-31,CAF\xC3\x89,-3.754\n"},
      {"European card export",
       "ccard-eu.qif",
       {},
       "2024-02-02,M\xC3\xB6"
       "belhaus,-1234.56\n"
       "2024-02-29,Refund,12.50\n"},
      {"slash dates that only read day first",
       "day-first.qif",
       {},
       "2024-01-03,FIRST,-10.00\n2024-01-13,SECOND,-20.00\n"},
      {"ambiguous dates read month first",
       "month-or-day.qif",
       {},
       "2024-03-04,ONE,-10.00\n2024-05-06,TWO,-20.00\n"},
      {"ambiguous dates read day first on request",
       "month-or-day.qif",
       {.Order = DateOrder::DMY},
       "2024-04-03,ONE,-10.00\n2024-06-05,TWO,-20.00\n"},
      {"one of several accounts",
       "accounts.qif",
       {.Account = "Holiday Card"},
       "2024-01-03,HOTEL,-99.00\n"},
      // The trades and income on another account's cash (BuyX, DivX), the
      // reinvestment and the split leave the account's cash as it was.
      {"the cash of an investment account",
       "brokerage.qif",
       {.Account = "Broker"},
       "2024-03-01,TRANSFER FROM CHECKING,5000.00\n"
       "2024-03-04,Buy ACME Widgets - Order 5521,-3009.95\n"
       "2024-03-15,Dividend ACME Widgets,12.40\n"
       "2024-03-22,Sell Index Fund,620.00\n"
       "2024-03-28,Interest,0.85\n"
       "2024-03-29,ACCOUNT FEE,-15.00\n"
       "2024-03-30,TO CHECKING,-200.00\n"},
      {"the bank account beside it",
       "brokerage.qif",
       {.Account = "Checking"},
       "2024-03-01,TRANSFER TO BROKER,-5000.00\n"
       "2024-03-08,Buy Index Fund,-500.00\n"
       "2024-03-18,Dividend Index Fund,3.10\n"
       "2024-03-30,FROM BROKER,200.00\n"},
  };
  testing::ExpectFixtures(ParseQIF, cases);
}

// Two accounts in one file, each announced by an !Account entry before its section. The tests use
// it both ways: choosing Broker or Checking gives that account's single record, while choosing
// none must fail and name both. The trade is written as T20.00 without a sign, so the wanted
// -20.00 shows that the sign comes from the Buy action.
const std::string kMixed =
    "!Account\nNBroker\nTInvst\n^\n"
    "!Type:Invst\nD01/02/2024\nNBuy\nYACME\nI10\nQ2\nT20.00\n^\n"
    "!Account\nNChecking\nTBank\n^\n"
    "!Type:Bank\nD01/03/2024\nT-5\nPCOFFEE\n^\n";

// In the split row, the fields after the first S belong to split lines: the later D01/05/2024,
// T-4.00 and U-4.00 must not replace the 2024-01-02 and -10.00 read before them. The rows with a
// bare ^ show that a record without fields is dropped rather than reported for its missing date.
// The last line of a file may end at ^ with no line break after it.
TEST(ParseQIF, WhatRealExportsHold) {
  struct Case {
    std::string name, text;
    Options options;
    std::string want;
  } cases[] = {
      // clang-format off
      {"empty records",                 "^\n!Type:Bank\n^\nD01/02/2024\nT-1\nPA\n^\n^\n",                                    {},                        "2024-01-02,A,-1\n"},
      {"a header before !Account",      "!Type:Bank\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/02/2024\nT-1\n^\n",      {},                        "2024-01-02,,-1\n"},
      {"that account chosen",           "!Type:Bank\n!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/02/2024\nT-1\n^\n",      {.Account = "Checking"},   "2024-01-02,,-1\n"},
      {"splits keep date and amount",   "!Type:Bank\nD01/02/2024\nT-10.00\nPSHOP\nSFood\nEbread\n$-6.00\nSHome\nD01/05/2024\nT-4.00\nU-4.00\n$-4.00\n^\n", {}, "2024-01-02,SHOP,-10.00\n"},
      {"lines ended by CR",             "!Type:Bank\rD01/02/2024\rT-1.50\rPA\r^\rD01/03/2024\rT2\r^\r",                      {},                        "2024-01-02,A,-1.50\n2024-01-03,,2\n"},
      {"CR LF and CR mixed",            "!Type:Bank\r\nD01/02/2024\rT-1.50\r\n^",                                            {},                        "2024-01-02,,-1.50\n"},
      {"the bank of a mixed file",      kMixed,                                                                              {.Account = "Checking"},   "2024-01-03,COFFEE,-5\n"},
      {"its investment account",        kMixed,                                                                              {.Account = "Broker"},     "2024-01-02,Buy ACME,-20.00\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, since the assertions of all rows share the same
    // source lines.
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text, c.options);
    // ASSERT leaves the whole test when parsing failed, because the next line dereferences the
    // result and that needs a value. The rows after it are then not run, whereas a mere mismatch
    // in EXPECT_EQ lets the loop go on.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

// The sign written in the file counts only for Cash; for the other actions the size of T is kept
// and the action sets the direction. So Buy with T-20 gives -20, Sell with T-5 gives 5 and MargInt
// with T1 gives -1. P and M take precedence as the description, as in "Rebate - Promo"; without
// them the action's phrase stands, followed by the security where there is one.
TEST(ParseQIF, InvestmentRecords) {
  struct Case {
    // The records omit the section header, which the loop adds. In the row that wants no output,
    // StkSplit and Reminder carry neither a date nor an amount: an action that leaves the
    // account's cash alone is not held to the D and T that a cash action needs.
    std::string name, records, want;
  } cases[] = {
      // clang-format off
      {"the action gives the sign",     "D01/02/2024\nNBuy\nYA\nT-20\n^\nD01/03/2024\nNSell\nYA\nT-5\n^\nD01/04/2024\nNMargInt\nT1\n^\n", "2024-01-02,Buy A,-20\n2024-01-03,Sell A,5\n2024-01-04,Margin interest,-1\n"},
      {"cash keeps its own sign",       "D01/02/2024\nNCash\nPATM\nT-7.50\n^\nD01/03/2024\nNCash\nT7.50\n^\n",                  "2024-01-02,ATM,-7.50\n2024-01-03,Cash,7.50\n"},
      {"income of each kind",           "D01/02/2024\nNCGLong\nYA\nT1\n^\nD01/02/2024\nNCGMid\nYA\nT2\n^\nD01/02/2024\nNCGShort\nYA\nT3\n^\nD01/02/2024\nNMiscInc\nPRebate\nMPromo\nT4\n^\nD01/02/2024\nNRtrnCap\nYA\nT5\n^\n",
                                        "2024-01-02,Long-term capital gain A,1\n2024-01-02,Mid-term capital gain A,2\n2024-01-02,Short-term capital gain A,3\n2024-01-02,Rebate - Promo,4\n2024-01-02,Return of capital A,5\n"},
      {"a short sale and its cover",    "D01/02/2024\nNShtSell\nYA\nT9\n^\nD01/03/2024\nNCvrShrt\nYA\nT8\n^\n",                 "2024-01-02,Sell A,9\n2024-01-03,Buy A,-8\n"},
      {"transfers without a payee",     "D01/02/2024\nNXIn\nL[Bank]\nT100\n^\nD01/03/2024\nNXOut\nMto savings\nT40\n^\n",         "2024-01-02,Transfer in,100\n2024-01-03,to savings,-40\n"},
      {"U without T, $ before T",       "D01/02/2024\nNMiscExp\nU1,234.50\n^\nD01/03/2024\nNXIn\n$5\nT5\n^\n",                  "2024-01-02,Expense,-1234.50\n2024-01-03,Transfer in,5\n"},
      {"actions in another case",       "D01/02/2024\nNdiv\nYA\nT1\n^\nD01/02/2024\nNBUY\nYA\nT2\n^\n",                          "2024-01-02,Dividend A,1\n2024-01-02,Buy A,-2\n"},
      {"no cash of this account",       "D01/02/2024\nNBuyX\nYA\nT5\nL[Bank]\n$5\n^\nD01/02/2024\nNDivX\nYA\nT1\n$1\n^\nNStkSplit\nYA\nQ2\n^\nNReminder\n^\nD01/02/2024\nNShrsIn\nYA\nQ3\n^\nD01/02/2024\nNReinvDiv\nYA\nT1\n^\n", ""},
      {"day first from an investment",  "D13/01/2024\nNDiv\nYA\nT1\n^\nD02/01/2024\nNDiv\nYA\nT1\n^\n",                          "2024-01-13,Dividend A,1\n2024-01-02,Dividend A,1\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One unnamed investment section is a single account, so no account has to be chosen.
    auto got = Extract("!Type:Invst\n" + c.records);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseQIF, BrokenFiles) {
  struct Case {
    std::string name, text;
    Options options;
    std::string want;
  } cases[] = {
      // clang-format off
      {"unfinished record",                         Fixture("unfinished.qif"),                    {},                         "the file ends inside a record (no closing ^)"},
      {"dotted dates read month first on request",  Fixture("ccard-eu.qif"),                      {.Order = DateOrder::MDY},  "line 6: invalid date \"29.02.2024\""},
      {"several accounts",                          Fixture("accounts.qif"),                      {},                         "the file holds statements of several accounts [Everyday Holiday Card]; choose one with --account"},
      {"no header",                                 "D01/02/2024\nT1\n^\n",                       {},                         "line 1: expected a !Type header, found \"D01/02/2024\""},
      {"no date",                                   "!Type:Bank\nT1.00\nPX\n^\n",                 {},                         "line 4: record has no D (date) line"},
      {"no amount",                                 "!Type:Bank\nD01/02/2024\n^\n",               {},                         "line 3: record has no T (amount) line"},
      {"no amount, lines ended by CR",              "!Type:Bank\r\rD01/02/2024\r^\r",             {},                         "line 4: record has no T (amount) line"},
      {"only a split amount",                       "!Type:Bank\nD01/02/2024\nSFood\n$-1\n^\n",   {},                         "line 5: record has no T (amount) line"},
      {"bad amount",                                "!Type:Bank\nD01/02/2024\nT1.234.56,7,8\n^\n", {},                        "line 3: invalid amount \"1.234.56,7,8\""},
      {"date of another shape",                     "!Type:Bank\nDJan 2 2024\nT1\n^\n",           {},                         "line 2: invalid date \"Jan 2 2024\""},
      {"mixed separators",                          "!Type:Bank\nD01.02/2024\nT1\n^\n",           {},                         "line 2: invalid date \"01.02/2024\""},
      {"no order fits",                             "!Type:Bank\nD13/01/2024\nT1\n^\nD01/13/2024\nT1\n^\n", {},               "line 5: invalid date \"01/13/2024\""},
      {"not in the requested order",                "!Type:Bank\nD13/01/2024\nT1\n^\n",           {.Order = DateOrder::MDY},  "line 2: invalid date \"13/01/2024\""},
      {"header inside a record",                    "!Type:Bank\nD01/02/2024\n!Type:CCard\n",     {},                         "line 3: record not ended by ^ before \"!Type:CCard\""},
      {"unknown section",                           "!Type:Bank\n^\n!Type:Checking\nD01/02/2024\nT1\n^\n", {},                "line 3: unknown section \"!Type:Checking\""},
      {"only a list",                               "!Type:Cat\n\nNFood\n^\n",                    {},                         "line 3: no transactions in the file, only lists (categories, classes, accounts)"},
      {"only accounts",                             "!Account\nNChecking\nTBank\n^\n",            {},                         "line 2: no transactions in the file, only lists (categories, classes, accounts)"},
      {"investment record without action",          "!Type:Invst\nD01/02/2024\nT1\n^\n",         {},                         "line 4: record has no N (action) line"},
      {"unknown investment action",                 "!Type:Invst\nD01/02/2024\nNBuyShares\nT1\n^\n", {},                   "line 3: unknown investment action \"BuyShares\""},
      {"investment cash without amount",            "!Type:Invst\nD01/02/2024\nNDiv\nYA\n^\n",   {},                         "line 5: record has no T (amount) line"},
      {"investment cash without date",              "!Type:Invst\nNXIn\nT1\n^\n",                 {},                         "line 4: record has no D (date) line"},
      {"a mixed file",                              kMixed,                                       {},                         "the file holds statements of several accounts [Broker Checking]; choose one with --account"},
      {"a mixed file with its account list",        Fixture("brokerage.qif"),                     {},                         "the file holds statements of several accounts [Broker Checking]; choose one with --account"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text, c.options);
    // The records are streamed only when the assertion fails, which is exactly when the result
    // holds a value, so the dereference is never reached on an error.
    ASSERT_FALSE(got) << *got;
    // The message is compared whole, so rewording an error or shifting its line number has to be
    // matched in the table.
    EXPECT_EQ(got.error().message, c.want);
  }
}

// A file without entries succeeds with no records, even when its header opens a list. The failure
// for a file of only lists, checked in BrokenFiles, needs at least one line of list content, such
// as NFood.
TEST(ParseQIF, EmptyStatementsGiveNoRecords) {
  for (std::string_view text : {"", "\n\n", "!Type:Bank\n", "!Type:Bank\n^\n^\n",
                                "!Type:Cat\n!Type:CCard\n", "!Type:Cat\n"}) {
    // These cases have no names, so the text itself identifies the one that failed.
    SCOPED_TRACE(text);
    auto got = Extract(text);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "");
  }
}

TEST(ParseQIF, TwoDigitYears) {
  // After a slash, two digits split at 69: 68 becomes 2068 and 69 becomes 1969. An apostrophe puts
  // the year in the 2000s whatever its value, so '99 is 2099 and ' 5 is 2005. Blanks used as
  // padding inside the date are accepted. All four dates fit both orders and are read month first,
  // giving January 2.
  auto got =
      Extract("!Type:Bank\nD1/2/68\nT1\n^\nD1/2/69\nT1\n^\nD1/2'99\nT1\n^\nD 1/ 2' 5\nT1\n^\n");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "2068-01-02,,1\n1969-01-02,,1\n2099-01-02,,1\n2005-01-02,,1\n");
}

// Dates that fit both orders take the order the account's other statements
// prove; with no proof they are month first and the file says so.
TEST(ParseQIF, AmbiguousDatesTakeTheAccountsOrder) {
  // No number before the year exceeds 12, so both orders stay possible: day first gives April 3
  // and April 5, month first March 4 and May 4. Appending a record dated 13/04/2024, as one row
  // does, settles the order for the earlier records as well.
  const std::string ambiguous = "!Type:Bank\nD03/04/2024\nT-1\nPA\n^\nD05/04/2024\nT-2\nPB\n^\n";
  const std::string warning =
      "every date fits both day first and month first, and no other statement of the account "
      "tells which: read month first (MM/DD/YYYY); if they are day first, add \"--date-order\", "
      "\"dmy\" to argv in [cmd]";
  struct Case {
    std::string name, text;
    // What the callback will answer, not what the parser must conclude: the row whose file proves
    // day first is given MDY here and still has to come out day first.
    DateOrder others;
    std::string want;
    std::vector<std::string> warnings;
  };
  // clang-format off
  const Case cases[] = {
      {"other files prove day first", ambiguous, DateOrder::DMY, "2024-04-03,A,-1\n2024-04-05,B,-2\n", {}},
      {"other files prove month first", ambiguous, DateOrder::MDY, "2024-03-04,A,-1\n2024-05-04,B,-2\n", {}},
      {"nothing proves either", ambiguous, DateOrder::Auto, "2024-03-04,A,-1\n2024-05-04,B,-2\n", {warning}},
      {"the file proves its own", ambiguous + "D13/04/2024\nT-3\n^\n", DateOrder::MDY, "2024-04-03,A,-1\n2024-04-05,B,-2\n2024-04-13,,-3\n", {}},
      {"dotted dates are day first anyway", "!Type:Bank\nD03.04.2024\nT-1\n^\n", DateOrder::Auto, "2024-04-03,,-1\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are made anew for each row and captured by reference below; they outlive the parse,
    // which ends within the same round.
    std::vector<std::string> warnings;
    int asked = 0;
    Options options;
    options.Warn = [&](std::string w) { warnings.push_back(std::move(w)); };
    options.OtherFilesOrder = [&] {
      ++asked;
      return c.others;
    };
    auto got = testing::Extract(ParseQIF, c.text, options);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(warnings, c.warnings);
    // The expected number of calls hangs on how the row's name begins, so renaming a row can
    // change what is checked. The callback must run once when the slash dates are ambiguous and
    // not at all when the file proves its order or has only dotted dates, because in the real
    // program answering it means reading other files of the folder.
    EXPECT_EQ(asked, c.name.starts_with("other") || c.name.starts_with("nothing") ? 1 : 0);
  }
  EXPECT_EQ(ProvenDateOrder(ambiguous), DateOrder::Auto);
  EXPECT_EQ(ProvenDateOrder("!Type:Bank\nD13/04/2024\nT1\n^\n"), DateOrder::DMY);
  EXPECT_EQ(ProvenDateOrder("!Type:Bank\nD04/13/2024\nT1\n^\n"), DateOrder::MDY);
  // Proof in both directions cancels out, which callers see as the same Auto that a file without
  // proof gives.
  EXPECT_EQ(ProvenDateOrder("!Type:Bank\nD04/13/2024\nT1\n^\nD13/04/2024\nT1\n^\n"),
            DateOrder::Auto);
}

}  // namespace
}  // namespace orvex::extractors
