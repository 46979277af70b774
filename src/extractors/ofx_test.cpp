// OFX statements in both forms, several accounts, and the ways a file can
// be broken.
#include "extractors/ofx.h"

#include <gtest/gtest.h>

#include "extractors/extract_testing.h"

namespace orvex::extractors {
namespace {

using testing::Fixture;

// Runs ParseOFX through the shared test helper, so the tests below compare one block of text
// instead of single records. Default options choose no account, which suits input with one
// account; input with several needs Options::Account.
Result<std::string> Extract(std::string_view text, Options options = {}) {
  return testing::Extract(ParseOFX, text, options);
}

TEST(ParseOFX, Statements) {
  // Amounts keep the digits they came with, so -1200 gains no decimals, and a description holding
  // a comma or a quote is quoted with its inner quotes doubled. In each case the records add up to
  // the closing balance, a quick check after editing a fixture: 5000.00 - 3009.95 + 12.40 + 620.00
  // - 15.00 = 2607.45. The literal of the first credit-card row is split after \xBC because the
  // next letter, c, is a hex digit and would be read as part of the escape.
  const testing::FixtureCase cases[] = {
      {"SGML bank statement",
       "checking-sgml.ofx",
       {},
       "!period,2024-01-01,2024-01-31\n"
       "2024-01-03,WHOLE FOODS #114 - POS PURCHASE,-42.10\n"
       "2024-01-05,ACME PAYROLL,2500.00\n"
       "2024-01-09,\"SMITH & SONS, LANDLORDS\",-1200\n"
       "2024-01-15,TRANSFER TO SAVINGS,-500.00\n"
       "2024-01-20,\"CAF\xC3\x89 \"\"LE PETIT\"\"\",-3.75\n"
       "!closing,,754.15\n"},
      {"XML credit-card statement",
       "creditcard-xml.qfx",
       {},
       "!period,2024-02-01,2024-02-29\n"
       "2024-02-02,B\xC3\xBC"
       "cherstube K\xC3\xB6ln,-19.99\n"
       "2024-02-10,Railway Tickets - Fare Cologne - Bonn,-64.00\n"
       "2024-02-28,Payment - thank you,83.99\n"
       "!closing,,0.00\n"},
      // The reinvestment and the positions move no cash; the names come
      // from the security list after the statement.
      {"the cash of an investment statement",
       "brokerage.ofx",
       {},
       "!period,2024-03-01,2024-03-31\n"
       "2024-03-01,ELECTRONIC FUNDS TRANSFER - FROM CHECKING,5000.00\n"
       "2024-03-04,Buy ACME WIDGETS INC - ORDER 5521,-3009.95\n"
       "2024-03-15,Dividend ACME WIDGETS INC,12.40\n"
       "2024-03-22,Sell IDXF,620.00\n"
       "2024-03-29,ACCOUNT FEE,-15.00\n"
       "!closing,,2607.45\n"},
  };
  testing::ExpectFixtures(ParseOFX, cases);
}

TEST(ParseOFX, SeveralAccounts) {
  std::string text = Fixture("two-accounts.ofx");
  auto all = Extract(text);
  // ASSERT rather than EXPECT, since error() may be read only from a result that failed; going on
  // after a success would break the next check.
  ASSERT_FALSE(all);
  // The accounts are listed unsorted, 4455667788 before 1122334455, so sorting them in the parser
  // would break this text.
  EXPECT_EQ(all.error().message,
            "the file holds statements of several accounts [4455667788 1122334455]; choose one "
            "with --account");
  // Choosing an account drops the other's records and also its period and balance lines: what
  // remains is one statement's output.
  auto second = Extract(text, Options{.Account = "1122334455"});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, "!period,2024-01-01,2024-01-31\n2024-01-31,INTEREST,1.05\n");
  auto first = Extract(text, Options{.Account = "4455667788"});
  ASSERT_TRUE(first) << first.error().message;
  // Five records between the statement's period and its closing balance.
  EXPECT_EQ(std::count(first->begin(), first->end(), '\n'), 7);
  // The leading newline in the expected ending makes sure that !closing starts a line of its own
  // and is the last one.
  EXPECT_TRUE(first->ends_with("\n!closing,,754.15\n")) << *first;
}

// ACCTID has no closing tag here; the end of BANKACCTFROM ends its value. The statement gives no
// dates and no balance, so the output has no !period or !closing line either and is wholly empty,
// yet the parse succeeds because a statement was present.
TEST(ParseOFX, EmptyTransactionListIsNoFailure) {
  auto got = Extract(
      "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1"
      "</BANKACCTFROM><BANKTRANLIST></BANKTRANLIST></STMTRS></STMTTRNRS>"
      "</BANKMSGSRSV1></OFX>");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "");
}

TEST(ParseOFX, ServerAnswersWithoutAStatement) {
  auto status = [](std::string_view inner) {
    return "<STATUS>\n" + std::string(inner) + "</STATUS>";
  };
  auto signon = [&](std::string_view inner) {
    return "<OFX><SIGNONMSGSRSV1><SONRS>\n" + status(inner) + "</SONRS></SIGNONMSGSRSV1>";
  };
  const std::string ok = "<CODE>0<SEVERITY>INFO";
  const std::string statement = "<BANKMSGSRSV1><STMTTRNRS>\n" +
                                status("<CODE>2000<SEVERITY>ERROR") +
                                "</STMTTRNRS></BANKMSGSRSV1></OFX>";
  // Either a nonzero code or a severity of error, in whatever case, is enough for a failure, and
  // the message shows just the parts that were given. Runs of spaces in MESSAGE shrink to one. The
  // status that is never closed also lacks </OFX>, but the server's error takes precedence over
  // the complaint about a cut file, as it tells the user more.
  struct Case {
    std::string name, text, want;
  } cases[] = {
      // clang-format off
      {"signon refused",     signon("<CODE>15500\n<SEVERITY>ERROR\n<MESSAGE>Invalid user ID or password\n") + "</OFX>", "line 2: the server reported an error (code 15500, severity ERROR): Invalid user ID or password"},
      {"statement refused",  signon(ok) + statement,                                   "line 4: the server reported an error (code 2000, severity ERROR)"},
      {"a code alone",       signon("<CODE>15510") + "</OFX>",                         "line 2: the server reported an error (code 15510)"},
      {"a severity alone",   signon("<SEVERITY>Error<MESSAGE>try again  later") + "</OFX>", "line 2: the server reported an error (severity Error): try again later"},
      {"status never closed", "<OFX><SONRS><STATUS><CODE>2000<SEVERITY>ERROR",         "line 1: the server reported an error (code 2000, severity ERROR)"},
      {"no statement",       signon(ok + "<MESSAGE>OK") + "</OFX>",                    "no bank, credit-card or investment statement in the file"},
      {"an empty document",  "<OFX></OFX>",                                            "no bank, credit-card or investment statement in the file"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The trace puts the case's name into a failure's output. A failed ASSERT leaves the whole
    // test, so the cases after it do not run.
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
  // A success with a warning or a message and no transactions is an empty month.
  auto empty = Extract(signon("<CODE>0<SEVERITY>WARN<MESSAGE>No new transactions") +
                       "<BANKMSGSRSV1><STMTTRNRS>" + status("<CODE>000<SEVERITY>INFO") +
                       "<STMTRS><BANKACCTFROM><ACCTID>1</BANKACCTFROM></STMTRS></STMTTRNRS>"
                       "</BANKMSGSRSV1></OFX>");
  // Code 000 counts as success just as 0 does, so the code must not be compared as the text "0". A
  // severity of WARN with a message does not fail the file either.
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, "");
}

TEST(ParseOFX, InvestmentTransactions) {
  const std::string head =
      "<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVACCTFROM><ACCTID>Z</INVACCTFROM>"
      "<INVTRANLIST>\n";
  const std::string tail = "\n</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>";
  // The security without a list entry is shown by its UNIQUEID. "+1 006,60" becomes 1006.60: the
  // plus and the grouping space go, and the comma is the decimal mark. "1,006" is refused because
  // it could mean 1006 or 1.006. A TRANSFER of units needs no TOTAL as it moves no cash, whereas a
  // purchase without one fails, and DTSETTLE does not stand in for DTTRADE.
  struct Case {
    std::string name, body, want;  // want: the output, or the failure
    // A separate flag is needed because an empty want is a valid success: the transfer case yields
    // no records and no error.
    bool fails;
  } cases[] = {
      // clang-format off
      {"unknown security",   "<INCOME><INVTRAN><DTTRADE>20240102</INVTRAN><SECID><UNIQUEID>US0001</SECID><INCOMETYPE>CGLONG<TOTAL>+1 006,60</INCOME>", "2024-01-02,Long-term capital gain US0001,1006.60\n", false},
      {"no memo or security", "<MARGININTEREST><INVTRAN><DTTRADE>20240103</INVTRAN><TOTAL>-0.50</MARGININTEREST>",                          "2024-01-03,Margin interest,-0.50\n",                   false},
      {"no cash effect",     "<TRANSFER><INVTRAN><DTTRADE>20240104</INVTRAN><SECID><UNIQUEID>X</SECID><UNITS>5</TRANSFER>",             "",                                                        false},
      {"no total",           "<BUYSTOCK><INVBUY><INVTRAN><DTTRADE>20240105</INVTRAN><UNITS>1</INVBUY></BUYSTOCK>",                      "line 2: <BUYSTOCK> without <TOTAL>",                      true},
      {"no trade date",      "<SELLSTOCK><INVSELL><INVTRAN><DTSETTLE>20240105</INVTRAN><TOTAL>1</INVSELL></SELLSTOCK>",                 "line 2: <SELLSTOCK> without <DTTRADE>",                   true},
      {"bad trade date",     "<INCOME><INVTRAN><DTTRADE>2024</INVTRAN><TOTAL>1</INCOME>",                                               "line 2: invalid DTTRADE \"2024\"",                        true},
      {"ambiguous total",    "<INCOME><INVTRAN><DTTRADE>20240105</INVTRAN><TOTAL>1,006</INCOME>",                                       "line 2: invalid TOTAL \"1,006\"",                         true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(head + c.body + tail);
    if (c.fails) {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().message, c.want);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ParseOFX, BankAccountOfAMixedFile) {
  // In "-1.006,60" the point groups thousands and the comma marks decimals, giving -1006.60, while
  // "50" stays as written. The deposit has a MEMO but no NAME, so its description is the memo
  // alone, without the " - " that joins the two.
  std::string text =
      "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>CHK-1</BANKACCTFROM>"
      "<BANKTRANLIST><STMTTRN><DTPOSTED>20240102<TRNAMT>-1.006,60<NAME>RENT</STMTTRN>"
      "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1>"
      "<INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVACCTFROM><ACCTID>INV-2</INVACCTFROM>"
      "<INVTRANLIST><INVBANKTRAN><STMTTRN><DTPOSTED>20240103<TRNAMT>50<MEMO>DEPOSIT"
      "</STMTTRN></INVBANKTRAN></INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>";
  // Bank and investment statements count together when the accounts are gathered, so one of each
  // is already too many without a choice.
  auto both = Extract(text);
  ASSERT_FALSE(both);
  EXPECT_EQ(
      both.error().message,
      "the file holds statements of several accounts [CHK-1 INV-2]; choose one with --account");
  auto bank = Extract(text, Options{.Account = "CHK-1"});
  ASSERT_TRUE(bank) << bank.error().message;
  EXPECT_EQ(*bank, "2024-01-02,RENT,-1006.60\n");
  auto invest = Extract(text, Options{.Account = "INV-2"});
  ASSERT_TRUE(invest) << invest.error().message;
  EXPECT_EQ(*invest, "2024-01-03,DEPOSIT,50\n");
}

TEST(ParseOFX, UnclosedTransactionsInSGML) {
  // Some writers leave STMTTRN open; the next one or the list's end closes it.
  auto got = Extract(
      "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><BANKTRANLIST>\n"
      "<STMTTRN><DTPOSTED>20240101<TRNAMT>-1.00<NAME>ONE\n"
      "<STMTTRN><DTPOSTED>20240102<TRNAMT>-2.00<memo>two\n"
      "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>");
  // The second row's tag is written <memo>, so tag names have to match without regard to case.
  // Each row must also keep its own values: the first ends up with ONE and -1.00, untouched by the
  // second.
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "2024-01-01,ONE,-1.00\n2024-01-02,two,-2.00\n");
}

TEST(ParseOFX, BrokenFiles) {
  const std::string head = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
  const std::string tail = "\n</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"truncated file", Fixture("truncated.ofx"), "the file ends before </OFX>"},
      {"not OFX", "date,description,amount\n2024-01-01,x,1\n", "not an OFX file: no <OFX> element"},
      {"empty", "", "not an OFX file: no <OFX> element"},
      {"no date", head + "<STMTTRN><TRNAMT>1.00</STMTTRN>" + tail,
       "line 2: <STMTTRN> without <DTPOSTED>"},
      {"no amount", head + "<STMTTRN><DTPOSTED>20240101</STMTTRN>" + tail,
       "line 2: <STMTTRN> without <TRNAMT>"},
      {"bad date", head + "<STMTTRN>\n<DTPOSTED>2024-01-01\n<TRNAMT>1\n</STMTTRN>" + tail,
       "line 3: invalid DTPOSTED \"2024-01-01\""},
      {"impossible date", head + "<STMTTRN><DTPOSTED>20230229<TRNAMT>1</STMTTRN>" + tail,
       "line 2: invalid DTPOSTED \"20230229\""},
      {"ambiguous amount", head + "<STMTTRN><DTPOSTED>20240101\n<TRNAMT>1,006\n</STMTTRN>" + tail,
       "line 3: invalid TRNAMT \"1,006\""},
      {"grouping of the decimal mark's kind",
       head + "<STMTTRN><DTPOSTED>20240101\n<TRNAMT>1,006,60\n</STMTTRN>" + tail,
       "line 3: invalid TRNAMT \"1,006,60\""},
      {"unterminated tag", head + "<STMTTRN><DTPOSTED>20240101<TRNAMT", "line 2: unterminated tag"},
      {"malformed tag", head + "< STMTTRN>" + tail, "line 2: malformed tag \"< STMTTRN>\""},
      {"unterminated comment", head + "<!-- cut", "line 2: unterminated comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

// A row whose TRNAMT holds no number is a notice, such as a Brazilian bank's
// "SALDO DIA": it is left out with one warning for the file, not failed.
TEST(ParseOFX, BlankAmountsAreNoticesLeftOut) {
  const std::string head = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
  const std::string tail = "\n</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
  const std::string paid = "<STMTTRN><DTPOSTED>20240102<TRNAMT>-5.00<NAME>PADARIA</STMTTRN>\n";
  struct Case {
    std::string name, text, want;
    // The full list expected from one parse. One blank row is named by its description; several
    // share a single warning that lists their lines and quotes the first value, trimmed, so "  .
    // " shows as ".".
    std::vector<std::string> warnings;
  };
  // clang-format off
  const Case cases[] = {
      {"a point alone", head + paid + "<STMTTRN><DTPOSTED>20240102<TRNAMT>  .  <NAME>SALDO DIA</STMTTRN>" + tail, "2024-01-02,PADARIA,-5.00\n",
       {"line 3: <STMTTRN> \"SALDO DIA\" has a blank amount (<TRNAMT> \".\"): skipped, a notice such as a day's balance is no transaction"}},
      {"no value", head + "<STMTTRN><DTPOSTED>20240101<TRNAMT></STMTTRN>\n" + paid + "<STMTTRN><DTPOSTED>20240103<TRNAMT>,<MEMO>SALDO</STMTTRN>" + tail, "2024-01-02,PADARIA,-5.00\n",
       {"lines 2, 4: 2 <STMTTRN> have a blank amount (the first, <TRNAMT> \"\"): skipped, notices such as a day's balance are no transactions"}},
      {"none blank", head + paid + tail, "2024-01-02,PADARIA,-5.00\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    Options options;
    // The callback holds a reference to warnings, so that vector must outlive the parse. Both are
    // made anew in each round, which keeps one case's warnings out of the next.
    options.Warn = [&](std::string w) { warnings.push_back(std::move(w)); };
    auto got = testing::Extract(ParseOFX, c.text, options);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
    // Comparing whole vectors checks the number of warnings as well as their text, and for the
    // file without blank amounts that there are none.
    EXPECT_EQ(warnings, c.warnings);
  }
}

}  // namespace
}  // namespace orvex::extractors
