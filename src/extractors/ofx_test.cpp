// OFX statements in both forms, several accounts, and the ways a file can
// be broken.
#include "extractors/ofx.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::extractors {
namespace {

std::string Fixture(std::string_view name) {
  return testutil::ReadFile(std::string(ORVEX_TEST_DATA "/extractors/") + std::string(name));
}

Result<std::string> Extract(std::string_view text, Options options = {}) {
  auto records = ParseOFX(text, options);
  if (!records)
    return std::unexpected(records.error());
  return FormatCSV(*records);
}

TEST(ParseOFX, SGMLBankStatement) {
  std::string text = Fixture("checking-sgml.ofx");
  ASSERT_FALSE(text.empty());
  auto got = Extract(text);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got,
            "2024-01-03,WHOLE FOODS #114 - POS PURCHASE,-42.10\n"
            "2024-01-05,ACME PAYROLL,2500.00\n"
            "2024-01-09,\"SMITH & SONS, LANDLORDS\",-1200\n"
            "2024-01-15,TRANSFER TO SAVINGS,-500.00\n"
            "2024-01-20,\"CAF\xC3\x89 \"\"LE PETIT\"\"\",-3.75\n");
}

TEST(ParseOFX, XMLCreditCardStatement) {
  auto got = Extract(Fixture("creditcard-xml.qfx"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got,
            "2024-02-02,B\xC3\xBC"
            "cherstube K\xC3\xB6ln,-19.99\n"
            "2024-02-10,Railway Tickets - Fare Cologne - Bonn,-64.00\n"
            "2024-02-28,Payment - thank you,83.99\n");
}

TEST(ParseOFX, SeveralAccounts) {
  std::string text = Fixture("two-accounts.ofx");
  auto all = Extract(text);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message,
            "the file holds statements of several accounts [4455667788 1122334455]; choose one "
            "with --account");
  auto second = Extract(text, Options{.Account = "1122334455"});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, "2024-01-31,INTEREST,1.05\n");
  auto first = Extract(text, Options{.Account = "4455667788"});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(std::count(first->begin(), first->end(), '\n'), 5);
}

TEST(ParseOFX, EmptyTransactionListIsNoFailure) {
  auto got = Extract(
      "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>1"
      "</BANKACCTFROM><BANKTRANLIST></BANKTRANLIST></STMTRS></STMTTRNRS>"
      "</BANKMSGSRSV1></OFX>");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "");
}

TEST(ParseOFX, UnclosedTransactionsInSGML) {
  // Some writers leave STMTTRN open; the next one or the list's end closes it.
  auto got = Extract(
      "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><BANKTRANLIST>\n"
      "<STMTTRN><DTPOSTED>20240101<TRNAMT>-1.00<NAME>ONE\n"
      "<STMTTRN><DTPOSTED>20240102<TRNAMT>-2.00<memo>two\n"
      "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>");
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
      {"bad amount", head + "<STMTTRN><DTPOSTED>20240101\n<TRNAMT>1,234.50\n</STMTTRN>" + tail,
       "line 3: invalid TRNAMT \"1,234.50\""},
      {"empty amount", head + "<STMTTRN><DTPOSTED>20240101<TRNAMT></STMTTRN>" + tail,
       "line 2: <STMTTRN> without <TRNAMT>"},
      {"unterminated tag", head + "<STMTTRN><DTPOSTED>20240101<TRNAMT", "line 2: unterminated tag"},
      {"malformed tag", head + "< STMTTRN>" + tail, "line 2: malformed tag \"< STMTTRN>\""},
      {"unterminated comment", head + "<!-- cut", "line 2: unterminated comment"},
      {"investment", "<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS>\n<INVSTMTRS>",
       "line 2: investment statements (<INVSTMTRS>) are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Extract(c.text);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace orvex::extractors
