// Every built-in parser through the binary: PDF statements read back through
// the real pdftotext, a Revolut export with rows left out, and an extractor
// program, imported side by side into one index.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "testutil/testutil.h"

namespace orvex::e2e {
namespace {

// The fixture is read from the test data folder at run time. The tests write the returned content
// into the sandbox, so orvex never works on the shared sample itself.
std::string sample(const std::string& name) {
  return testutil::ReadFile(std::string(ORVEX_TEST_DATA) + "/samples/" + name);
}

// Four accounts, each with a different parser, go through one import into one index. The listings
// after it check what each parser made of its rows.
TEST(Formats, EveryParserImportsEndToEnd) {
  Sandbox sb;
  sb.WriteAccount("nlb", "currency = \"EUR\"\nparser = \"nlb\"\n");
  sb.WriteRoot("nlb/2024-01.pdf", sample("nlb-sample.pdf"));
  sb.WriteAccount("tr", "currency = \"EUR\"\nparser = \"traderepublic\"\n");
  sb.WriteRoot("tr/2024-01.pdf", sample("traderepublic-sample.pdf"));
  // The currency is written in lower case on purpose. It still matches the EUR rows of the export,
  // and the listings below print it as it is spelled here.
  sb.WriteAccount("rev", "currency = \"eur\"\nparser = \"revolut\"\n");
  // Two of the four rows survive. The ATM row's fee is taken off its amount, -50.00 less 1.50
  // giving -51.50, and 100.00 - 51.50 is the stated balance of 48.50. The pending row and the usd
  // row are left out.
  sb.WriteRoot("rev/2024-02.csv",
               "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,"
               "Balance\n"
               "ATM,Current,2024-02-10 11:30:22,2024-02-10 11:30:25,Cash,-50.00,1.50,EUR,"
               "COMPLETED,48.50\n"
               "TOPUP,Current,2024-02-01 09:12:03,2024-02-01 09:12:05,Top-up,100.00,0.00,EUR,"
               "COMPLETED,100.00\n"
               "CARD_PAYMENT,Current,2024-02-09 20:15:00,,Cinema,-9.50,0.00,EUR,PENDING,\n"
               "CARD_PAYMENT,Current,2024-02-12 15:45:09,2024-02-13 08:10:41,Shop,-19.99,0.00,"
               "usd,COMPLETED,80.01\n");
  // The script is named without a folder, so it is only found if the extractor starts in the
  // account's folder. The include pattern keeps to-csv.sh from being taken for a statement, and
  // skip_rows drops the header that the script echoes.
  sb.WriteAccount("ext", R"(currency = "EUR"
parser = "cmd"
include = ["*.txt"]
[cmd]
argv = ["sh", "to-csv.sh", "--in={{file}}"]
layout = "02/01/2006"
skip_rows = 1
)");
  // The script strips "--in=" from its argument, so this also covers {{file}} inside a longer
  // word. The statement's name has a space, which must arrive as one argument.
  sb.WriteRoot("ext/to-csv.sh",
               "f=${1#--in=}\necho 'date,text,amount'\nsed 's/ *| */,/g' \"$f\"\n");
  sb.WriteRoot("ext/march statement.txt",
               "03/03/2024 | Bakery | -4.20\n31/03/2024 | Interest | 0.35\n");

  const auto imported = sb.RunRoot({"import"});
  EXPECT_EQ(imported.Status, 0) << imported;
  EXPECT_EQ(imported.Stdout,
            "ext/march statement.txt  2 new   0 duplicate  (2 parsed)\n"
            "nlb/2024-01.pdf          9 new   0 duplicate  (9 parsed)\n"
            "rev/2024-02.csv          2 new   0 duplicate  (2 parsed)\n"
            "tr/2024-01.pdf           11 new  0 duplicate  (11 parsed)\n"
            "\n24 new, 0 duplicate, 24 parsed; 0 rows retagged\n");
  // Rows left out give warnings only: the exit status above is still 0.
  EXPECT_EQ(imported.Stderr,
            "warning: rev/2024-02.csv: skipped 1 PENDING transaction\n"
            "warning: rev/2024-02.csv: skipped 1 row in USD; give that currency its own account "
            "folder to import them\n");

  // Newest first, with the statement's running balance: -60.44 + 2500.00 = 2439.56, then less
  // 35.00 = 2404.56.
  const auto nlb = sb.RunRoot({"ls", "--account", "nlb", "--wide", "--limit", "3"});
  EXPECT_EQ(nlb.Status, 0) << nlb;
  EXPECT_EQ(nlb.Stdout,
            "DATE        ACCOUNT  AMOUNT    CUR  BALANCE  TAG  T  TYPE  COUNTERPARTY             "
            "            DESCRIPTION\n"
            "2024-01-15  nlb      -35.00    EUR  2404.56                                          "
            "           PROVIZIJA / FEE\n"
            "2024-01-15  nlb      2500.00   EUR  2439.56                SI56 0400 1004 8350 199 "
            "ACME D.O.O.  PRILIV PLAČE DECEMBER 2023\n"
            "2024-01-12  nlb      -1200.00  EUR  -60.44                                           "
            "           NAKUP SPLET\n"
            "\n3 transactions\n");

  const auto rest = sb.RunRoot({"ls", "--wide", "--month", "2024-02"});
  EXPECT_EQ(rest.Status, 0) << rest;
  EXPECT_EQ(rest.Stdout,
            "DATE        ACCOUNT  AMOUNT  CUR  BALANCE  TAG  T  TYPE   COUNTERPARTY  DESCRIPTION\n"
            "2024-02-10  rev      -51.50  eur  48.50            ATM                  Cash (fee "
            "1.50)\n"
            "2024-02-01  rev      100.00  eur  100.00           TOPUP                Top-up\n"
            "\n2 transactions\n");

  const auto ext = sb.RunRoot({"ls", "--account", "ext"});
  EXPECT_EQ(ext.Stdout,
            "DATE        ACCOUNT  AMOUNT  CUR  TAG  T  DESCRIPTION\n"
            "2024-03-31  ext      0.35    EUR          Interest\n"
            "2024-03-03  ext      -4.20   EUR          Bakery\n"
            "\n2 transactions\n");

  // These balances add up the imported amounts: ext is 0.35 - 4.20 = -3.85. For nlb the figure
  // therefore differs from the 2404.56 that its newest row states.
  const auto accounts = sb.RunRoot({"accounts"});
  EXPECT_EQ(accounts.Stdout,
            "SLUG  NAME  BALANCE     CUR  TXNS\n"
            "ext   ext   -3.85       EUR  2\n"
            "nlb   nlb   1084.66     EUR  9\n"
            "rev   rev   48.50       eur  2\n"
            "tr    tr    1233546.58  EUR  11\n");
}

}  // namespace
}  // namespace orvex::e2e
