// orvex transfers on a small data root of four accounts: a pair, a side
// between two equally likely ones, a mark whose other side is unmarked, a
// move into an account of another currency; its formats, its selection,
// its exit status; the transfer window and IBANs from the configuration;
// and the word of report and check on marks without another side.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

std::string accountToml(std::string_view currency, std::string_view extra = "") {
  return fmt::format(
      "currency = \"{}\"\nparser = \"csv\"\n{}\n[csv]\ndate = {{ col = 0, layout = "
      "\"2006-01-02\" }}\ndescription = {{ col = 1 }}\namount = {{ col = 2 }}\ncounterparty = "
      "{{ col = 3 }}\n",
      currency, extra);
}

constexpr std::string_view kRules = R"([[rule]]
match = "TRANSFER*"
transfer = true
)";

class Transfers : public ::testing::Test {
 protected:
  Sandbox sb;

  void SetUp() override {
    sb.WriteAccount("checking", accountToml("EUR"));
    sb.WriteRoot("checking/march.csv",
                 "2024-03-01,TRANSFER TO SAVINGS,-500.00,\n"
                 "2024-03-05,TRANSFER,-50.00,SI56 1910 0000 0123 438\n"
                 "2024-03-10,TRANSFER TO CARD,-120.00,\n"
                 "2024-03-20,TRANSFER TO DOLLARS,-100.00,\n"
                 "2024-03-21,BAKERY,-3.00,\n");
    sb.WriteAccount("savings", accountToml("EUR"));
    sb.WriteRoot("savings/march.csv",
                 "2024-03-02,TRANSFER FROM CHECKING,500.00,\n"
                 "2024-03-05,TRANSFER IN,50.00,\n");
    sb.WriteAccount("card", accountToml("EUR"));
    sb.WriteRoot("card/march.csv",
                 "2024-03-05,TRANSFER IN,50.00,\n"
                 "2024-03-11,REPAYMENT RECEIVED,120.00,\n");
    sb.WriteAccount("usd", accountToml("USD"));
    sb.WriteRoot("usd/march.csv", "2024-03-20,TRANSFER FROM EURO,100.00,\n");
    sb.WriteRoot("rules.toml", kRules);
    const auto imported = sb.RunRoot({"import"});
    ASSERT_EQ(imported.Status, 0) << imported;
    EXPECT_NE(imported.Stdout.find("3 marked transfers have no other side (3 more than before): "
                                   "orvex transfers\n"),
              std::string::npos)
        << imported;
  }
};

TEST_F(Transfers, PairsThenWhatDidNotPair) {
  expectRun(
      sb.RunRoot({"transfers"}),
      {1,
       "STATUS     ACCOUNT   DATE        AMOUNT   CUR  OTHER                DESCRIPTION\n"
       "paired     checking  2024-03-01  -500.00  EUR  savings 2024-03-02   TRANSFER TO SAVINGS\n"
       "unpaired   checking  2024-03-10  -120.00  EUR                       TRANSFER TO CARD\n"
       "unpaired   checking  2024-03-20  -100.00  EUR                       TRANSFER TO DOLLARS\n"
       "unpaired   usd       2024-03-20  100.00   USD                       TRANSFER FROM EURO\n"
       "ambiguous  card      2024-03-05  50.00    EUR                       TRANSFER IN\n"
       "ambiguous  checking  2024-03-05  -50.00   EUR                       TRANSFER\n"
       "ambiguous  savings   2024-03-05  50.00    EUR                       TRANSFER IN\n"
       "unmarked   card      2024-03-11  120.00   EUR  checking 2024-03-10  REPAYMENT RECEIVED\n"
       "\n1 pair, 3 unpaired, 3 ambiguous, 1 unmarked\n",
       "orvex: 3 marked transfers have no other side\n"});
}

TEST_F(Transfers, RecordsAndSelections) {
  expectRun(
      sb.RunRoot({"transfers", "--account", "savings", "--format", "json"}),
      {0,
       "[\n"
       "{\"status\":\"paired\",\"account\":\"savings\",\"date\":\"2024-03-02\",\"amount\":\"500."
       "00\","
       "\"amount_minor\":50000,\"currency\":\"EUR\",\"description\":\"TRANSFER FROM CHECKING\","
       "\"other_account\":\"checking\",\"other_date\":\"2024-03-01\"},\n"
       "{\"status\":\"ambiguous\",\"account\":\"savings\",\"date\":\"2024-03-05\",\"amount\":\"50."
       "00\",\"amount_minor\":5000,\"currency\":\"EUR\",\"description\":\"TRANSFER IN\","
       "\"other_account\":null,\"other_date\":null}\n"
       "]\n",
       ""});
  expectRun(sb.RunRoot({"transfers", "--from", "2024-03-11", "--format", "csv"}),
            {1,
             "status,account,date,amount,amount_minor,currency,description,other_account,other_"
             "date\r\n"
             "unpaired,checking,2024-03-20,-100.00,-10000,EUR,TRANSFER TO DOLLARS,,\r\n"
             "unpaired,usd,2024-03-20,100.00,10000,USD,TRANSFER FROM EURO,,\r\n"
             "unmarked,card,2024-03-11,120.00,12000,EUR,REPAYMENT RECEIVED,checking,2024-03-10\r\n",
             "orvex: 2 marked transfers have no other side\n"});
  // The receiving side alone is selected: the pair's line is that side.
  expectRun(sb.RunRoot({"transfers", "--period", "2024-03", "--account", "savings"}),
            {0,
             "STATUS     ACCOUNT  DATE        AMOUNT  CUR  OTHER                DESCRIPTION\n"
             "paired     savings  2024-03-02  500.00  EUR  checking 2024-03-01  TRANSFER FROM "
             "CHECKING\n"
             "ambiguous  savings  2024-03-05  50.00   EUR                       TRANSFER IN\n"
             "\n1 pair, 0 unpaired, 1 ambiguous, 0 unmarked\n",
             ""});
  const auto bad = sb.RunRoot({"transfers", "--format", "xml"});
  EXPECT_EQ(bad.Status, 1) << bad;
  EXPECT_NE(bad.Stderr.find("xml"), std::string::npos) << bad;
}

TEST_F(Transfers, ReportAndCheckTellOfMarksWithoutOtherSide) {
  const auto report = sb.RunRoot({"report"});
  EXPECT_EQ(report.Status, 0) << report;
  EXPECT_TRUE(report.Stdout.ends_with(
      "\ntransfers between own accounts are excluded; 3 have no other side: orvex transfers\n"))
      << report;
  const auto one = sb.RunRoot({"report", "--account", "usd", "--by", "month"});
  EXPECT_TRUE(one.Stdout.ends_with(
      "\ntransfers between own accounts are excluded; 1 has no other side: orvex transfers\n"))
      << one;
  const auto none = sb.RunRoot({"report", "--account", "savings"});
  EXPECT_TRUE(none.Stdout.ends_with("\ntransfers between own accounts are excluded\n")) << none;
  const auto check = sb.RunRoot({"check"});
  EXPECT_NE(check.Stdout.find(
                "warning: .orvex/index.db: 3 rows marked as transfers have no other side, which "
                "leaves money out of every report; orvex transfers lists them: mark the other "
                "side too, or unmark a row that is no transfer\n"
                "warning: .orvex/index.db: 3 rows marked as transfers have more than one equally "
                "likely other side, so they are not paired; orvex transfers lists them\n"),
            std::string::npos)
      << check;
}

// The IBAN the savings account states settles the ambiguous side; a window
// of no days leaves the pair a day apart without its sides, and the user
// configuration's window counts only while rules.toml sets none.
TEST_F(Transfers, IBANAndWindowFromTheConfiguration) {
  sb.WriteAccount("savings", accountToml("EUR", "iban = \"SI56191000000123438\""));
  const auto named = sb.RunRoot({"transfers", "--period", "2024-03", "--format", "tsv"});
  EXPECT_NE(named.Stdout.find("paired\tchecking\t2024-03-05\t-50.00\t-5000\tEUR\tTRANSFER\tsavings"
                              "\t2024-03-05\n"),
            std::string::npos)
      << named;
  EXPECT_NE(named.Stdout.find("unpaired\tcard\t2024-03-05\t50.00\t5000\tEUR\tTRANSFER IN\t\t\n"),
            std::string::npos)
      << named;

  struct Case {
    std::string name;
    std::string rules;
    std::string user;
    std::string state;  // of the row of 2024-03-01
  };
  // clang-format off
  const Case cases[] = {
      {"rules.toml's window",                   "transfer_days = 0\n", "",                    "unpaired "},
      {"the user configuration's",              "",                    "transfer_days = 0\n", "unpaired "},
      {"rules.toml's over the configuration's", "transfer_days = 1\n", "transfer_days = 0\n", "paired "},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sb.WriteRoot("rules.toml", c.rules + std::string(kRules));
    sb.WriteUserConfig(c.user);
    const auto got = sb.RunRoot({"transfers", "--to", "2024-03-02"});
    EXPECT_EQ(got.Stdout.substr(got.Stdout.find('\n') + 1, c.state.size()), c.state) << got;
  }
  sb.WriteRoot("rules.toml", "transfer_days = 40\n" + std::string(kRules));
  expectRun(
      sb.RunRoot({"transfers"}),
      {1, "", "orvex: " + sb.Root() + "/rules.toml: transfer_days must be between 0 and 31\n"});
}

}  // namespace
}  // namespace orvex::e2e
