// The shipped extractors as orvex runs them: accounts whose parser is "cmd"
// with orvex-ofx, orvex-qif and orvex-camt053 import their statements, and a
// statement the extractor refuses imports nothing and is reported.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

// ORVEX_TEST_DATA has to expand to a string literal, because it is joined to "/extractors/" by
// literal concatenation.
std::string Fixture(std::string_view name) {
  return testutil::ReadFile(std::string(ORVEX_TEST_DATA "/extractors/") + std::string(name));
}

// The currency is quoted here, but include and argv are inserted as they come, so callers pass
// complete TOML arrays. The {{file}} in an argv argument keeps both pairs of braces, since fmt
// reads escapes in the format string alone; orvex puts the statement's path there.
std::string Account(std::string_view currency, std::string_view include, std::string_view argv) {
  return fmt::format("currency = \"{}\"\nparser = \"cmd\"\ninclude = {}\n[cmd]\nargv = {}\n",
                     currency, include, argv);
}

TEST(Extractors, ImportThroughTheCmdParser) {
  Sandbox sb;
  sb.Env["PATH"] = std::string(ORVEX_EXTRACTOR_DIR) + ":" + sb.Env["PATH"];
  sb.WriteAccount("ofx", Account("USD", R"(["*.ofx", "*.qfx"])", R"(["orvex-ofx", "{{file}}"])"));
  sb.WriteRoot("ofx/checking.ofx", Fixture("checking-sgml.ofx"));
  sb.WriteRoot("ofx/card.qfx", Fixture("creditcard-xml.qfx"));
  sb.WriteRoot("ofx/truncated.ofx", Fixture("truncated.ofx"));
  sb.WriteAccount(
      "qif", Account("EUR", R"(["*.qif"])", R"(["orvex-qif", "--date-order", "dmy", "{{file}}"])"));
  sb.WriteRoot("qif/card.qif", Fixture("ccard-eu.qif"));
  sb.WriteAccount("camt", Account("EUR", R"(["*.xml"])", R"(["orvex-camt053", "{{file}}"])"));
  sb.WriteRoot("camt/2024-03.xml", Fixture("statement-v02.xml"));

  Outcome imported = sb.RunRoot({"import"});
  EXPECT_EQ(imported.Status, 1) << imported;
  EXPECT_EQ(imported.Stdout,
            "camt/2024-03.xml  3 new  0 duplicate  (3 parsed)\n"
            "ofx/card.qfx      3 new  0 duplicate  (3 parsed)\n"
            "ofx/checking.ofx  5 new  0 duplicate  (5 parsed)\n"
            "qif/card.qif      2 new  0 duplicate  (2 parsed)\n"
            "\n13 new, 0 duplicate, 13 parsed; 0 rows retagged\n");
  std::string truncated = sb.Root() + "/ofx/truncated.ofx";
  // The card's statement and the checking account's share the folder: their
  // stated balances do not chain.
  EXPECT_EQ(imported.Stderr,
            "warning: ofx: statements do not reconcile (missing -754.15 between 2024-01-31 and "
            "2024-02-29): orvex reconcile\n"
            "error: ofx/truncated.ofx: extractor [orvex-ofx " +
                truncated + "] failed: exit status 1: orvex-ofx: " + truncated +
                ": the file ends before </OFX>\n"
                "orvex: 1 of 5 files failed\n");

  Outcome accounts = sb.RunRoot({"accounts"});
  EXPECT_EQ(accounts.Status, 0) << accounts;
  EXPECT_EQ(accounts.Stdout,
            "SLUG  NAME  BALANCE   CUR  TXNS\n"
            "camt  camt  2454.40   EUR  3\n"
            "ofx   ofx   754.15    USD  8\n"
            "qif   qif   -1222.06  EUR  2\n");

  Outcome listed = sb.RunRoot({"ls", "--account", "ofx", "--month", "2024-01", "--limit", "2"});
  EXPECT_EQ(listed.Status, 0) << listed;
  EXPECT_EQ(listed.Stdout,
            "DATE        ACCOUNT  AMOUNT   CUR  TAG  T  DESCRIPTION\n"
            "2024-01-20  ofx      -3.75    USD          CAF\xC3\x89 \"LE PETIT\"\n"
            "2024-01-15  ofx      -500.00  USD          TRANSFER TO SAVINGS\n"
            "\n2 transactions\n");

  // Once the statement is whole, the next import takes it and nothing else.
  sb.WriteRoot("ofx/truncated.ofx", Fixture("checking-sgml.ofx"));
  Outcome again = sb.RunRoot({"import"});
  EXPECT_EQ(again.Status, 0) << again;
  EXPECT_EQ(again.Stdout,
            "ofx/truncated.ofx  0 new  5 duplicate  (5 parsed)\n"
            "\n0 new, 5 duplicate, 5 parsed; 0 rows retagged\n");
}

// A brokerage account fed by its OFX downloads: the cash movements of the
// investment statement are imported; a download that the server refused
// fails and is tried again next time instead of passing for an empty month.
TEST(Extractors, InvestmentCashAndRefusedDownloads) {
  // Two downloads for one account: the March one is a real statement, the April one holds nothing
  // but the server's refusal.
  Sandbox sb;
  sb.Env["PATH"] = std::string(ORVEX_EXTRACTOR_DIR) + ":" + sb.Env["PATH"];
  sb.WriteAccount("broker", Account("USD", R"(["*.ofx"])", R"(["orvex-ofx", "{{file}}"])"));
  sb.WriteRoot("broker/2024-03.ofx", Fixture("brokerage.ofx"));
  sb.WriteRoot("broker/2024-04.ofx",
               "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n"
               "<CODE>15500\n<SEVERITY>ERROR\n<MESSAGE>Signon invalid\n</STATUS>\n</SONRS>\n"
               "</SIGNONMSGSRSV1>\n</OFX>\n");

  std::string refused = sb.Root() + "/broker/2024-04.ofx";
  // The refusal's code, severity and text all reach the user through the extractor's stderr, and
  // the five rows of the March file are imported all the same.
  expectRun(sb.RunRoot({"import"}),
            {1,
             "broker/2024-03.ofx  5 new  0 duplicate  (5 parsed)\n"
             "\n5 new, 0 duplicate, 5 parsed; 0 rows retagged\n",
             "error: broker/2024-04.ofx: extractor [orvex-ofx " + refused +
                 "] failed: exit status 1: orvex-ofx: " + refused +
                 ": line 7: the server reported an error (code 15500, severity ERROR): Signon "
                 "invalid\n"
                 "orvex: 1 of 2 files failed\n"});
  // These five amounts add up to the balance checked next: 5000.00 - 3009.95 + 12.40 + 620.00 -
  // 15.00 = 2607.45.
  expectRun(sb.RunRoot({"ls", "--account", "broker"}),
            {0,
             "DATE        ACCOUNT  AMOUNT    CUR  TAG  T  DESCRIPTION\n"
             "2024-03-29  broker   -15.00    USD          ACCOUNT FEE\n"
             "2024-03-22  broker   620.00    USD          Sell IDXF\n"
             "2024-03-15  broker   12.40     USD          Dividend ACME WIDGETS INC\n"
             "2024-03-04  broker   -3009.95  USD          Buy ACME WIDGETS INC - ORDER 5521\n"
             "2024-03-01  broker   5000.00   USD          ELECTRONIC FUNDS TRANSFER - FROM "
             "CHECKING\n"
             "\n5 transactions\n",
             ""});
  // The cash of the statement's own balance (AVAILCASH).
  expectRun(sb.RunRoot({"accounts"}), {0,
                                       "SLUG    NAME    BALANCE  CUR  TXNS\n"
                                       "broker  broker  2607.45  USD  5\n",
                                       ""});
  // The refused download was not recorded: the next import reads it again.
  Outcome again = sb.RunRoot({"import"});
  // The status stays 1 for as long as the refused file is there. The table is empty because the
  // March file is unchanged and a failed file gets no row, which leaves just the totals.
  EXPECT_EQ(again.Status, 1) << again;
  EXPECT_EQ(again.Stdout, "\n0 new, 0 duplicate, 0 parsed; 0 rows retagged\n");
}

// A Quicken file that holds a brokerage account and the checking account it
// is fed from: each account picks its own section with --account, and the
// broker's cash is what its trades and income moved.
TEST(Extractors, QIFBrokerageBesideItsBank) {
  // Both account folders get the same fixture. What differs is the --account option in argv, so
  // the counts of 7 and 4 rows show that each extractor run kept to its own section.
  Sandbox sb;
  sb.Env["PATH"] = std::string(ORVEX_EXTRACTOR_DIR) + ":" + sb.Env["PATH"];
  sb.WriteAccount("broker", Account("USD", R"(["*.qif"])",
                                    R"(["orvex-qif", "--account", "Broker", "{{file}}"])"));
  sb.WriteRoot("broker/2024-03.qif", Fixture("brokerage.qif"));
  sb.WriteAccount("checking", Account("USD", R"(["*.qif"])",
                                      R"(["orvex-qif", "--account", "Checking", "{{file}}"])"));
  sb.WriteRoot("checking/2024-03.qif", Fixture("brokerage.qif"));

  expectRun(sb.RunRoot({"import"}), {0,
                                     "broker/2024-03.qif    7 new  0 duplicate  (7 parsed)\n"
                                     "checking/2024-03.qif  4 new  0 duplicate  (4 parsed)\n"
                                     "\n11 new, 0 duplicate, 11 parsed; 0 rows retagged\n",
                                     ""});
  // The balances have opposite signs and are kept apart although both accounts are in USD and come
  // from identical files.
  expectRun(sb.RunRoot({"accounts"}), {0,
                                       "SLUG      NAME      BALANCE   CUR  TXNS\n"
                                       "broker    broker    2408.30   USD  7\n"
                                       "checking  checking  -5296.90  USD  4\n",
                                       ""});
  // Three of the account's seven rows, newest first; the footer says 3, the number shown.
  expectRun(sb.RunRoot({"ls", "--account", "broker", "--limit", "3"}),
            {0,
             "DATE        ACCOUNT  AMOUNT   CUR  TAG  T  DESCRIPTION\n"
             "2024-03-30  broker   -200.00  USD          TO CHECKING\n"
             "2024-03-29  broker   -15.00   USD          ACCOUNT FEE\n"
             "2024-03-28  broker   0.85     USD          Interest\n"
             "\n3 transactions\n",
             ""});
}

}  // namespace
}  // namespace orvex::e2e
