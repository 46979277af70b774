// The CSV dialects of real bank exports through the binary: one account per
// optional [csv] key (encodings, a direction column, counterparty, type and
// balance columns, joined descriptions, rows left out), with the warnings
// and the failure hint they give, checked through ls --wide.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

// Every account reads semicolon-separated files with day-first dates and,
// unless it says otherwise, a comma decimal; each adds the keys it is named
// after.
std::string csvAccount(std::string_view keys, std::string_view description = "{ col = 1 }",
                       std::string_view amount = "{ col = 2, decimal = \",\" }") {
  // Doubled braces come out as single ones, and the three empty pairs are filled in the order
  // description, amount, keys, which is not the order of the parameters. The keys land at the end
  // of the [csv] table, so they must be keys of that table.
  return fmt::format(R"(currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
date = {{ col = 0, layout = "02.01.2006" }}
description = {}
amount = {}
{})",
                     description, amount, keys);
}

// UTF-16LE with a byte-order mark, as spreadsheet programs save "Unicode
// text"; the text here is ASCII and Latin-1 only.
std::string utf16(std::string_view latin1) {
  // FF FE is the byte-order mark of the little-endian form, so the low byte of each character
  // comes first.
  std::string out = "\xFF\xFE";
  for (char c : latin1) {
    // Latin-1 byte values equal the first 256 Unicode code points, so each byte becomes the low
    // half of a unit with a zero high half: E9, an e with an acute accent, is written as E9 00.
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// All nine accounts share one sandbox and a single import, so adding a row or a file to any of
// them changes the totals, the column widths and the listing expected at the end.
TEST(CSVDialects, EveryKeyImportsEndToEnd) {
  Sandbox sb;
  // The rules are in place before the import, so the party rows are tagged as they come in and the
  // summary still counts 0 rows retagged. The star lets the first rule match the rest of the
  // account number.
  sb.WriteRoot("rules.toml", R"([[rule]]
counterparty = "AT61*"
tag = "family"
[[rule]]
type = "DAUERAUFTRAG"
tag = "standing order"
)");
  sb.WriteAccount("latin", csvAccount("encoding = \"latin1\"\nskip_rows = 1\n"));
  // The literal is split after \xE4 because the "c" that follows is a hexadecimal digit and would
  // be read as part of the escape. The skipped first row is the heading.
  sb.WriteRoot("latin/2024-01.csv",
               "Datum;Empf\xE4nger;Betrag\n02.01.2024;B\xE4"
               "ckerei M\xFCller;-3,20\n");
  // The encoding is named without a byte order, and the file begins with a mark that gives it. Its
  // line also ends in a carriage return and line feed, which must not end up in the amount.
  sb.WriteAccount("wide", csvAccount("encoding = \"UTF-16\"\n"));
  sb.WriteRoot("wide/2024-01.csv", utf16("03.01.2024;Caf\xE9 Z\xFCrich;-4,50\r\n"));
  // No encoding is set, so the byte DF is not valid UTF-8. The row is still imported with that
  // byte unchanged, and a warning suggests setting the encoding.
  sb.WriteAccount("raw", csvAccount(""));
  sb.WriteRoot("raw/2024-01.csv",
               "04.01.2024;Stra\xDF"
               "e;-1,00\n");
  // The amounts carry no sign of their own. Column 3 supplies it: "S" makes 800,00 into -800.00,
  // and "H" leaves 2500,00 positive.
  sb.WriteAccount("sign",
                  csvAccount("direction = { col = 3, debit = [\"S\"], credit = [\"H\"] }\n"));
  sb.WriteRoot("sign/2024-01.csv", "05.01.2024;Salary;2500,00;H\n06.01.2024;Rent;800,00;S\n");
  // The balance column needs its own decimal key. In booking order 930.00 less 30.00 gives the
  // stated 900.00, but 900.00 less 50.00 gives 850.00 where the statement says 860.00, hence the
  // warning of 10.00.
  sb.WriteAccount("party", csvAccount(R"(counterparty = { col = 3 }
type = { col = 4 }
balance = { col = 5, decimal = "," }
)"));
  // Newest first, as many banks list it; read in booking order, only the
  // newest row breaks the chain.
  sb.WriteRoot("party/2024-01.csv",
               "09.01.2024;Pocket money;-50,00;AT61 1904 3002 3457 3201;UEBERWEISUNG;860,00\n"
               "08.01.2024;Gym;-30,00;DE89 3704 0044 0532 0130 00;DAUERAUFTRAG;900,00\n"
               "07.01.2024;Opening;1000,00;;GUTSCHRIFT;930,00\n");
  sb.WriteAccount("joined", csvAccount("", "{ cols = [1, 3] }"));
  // The two columns are joined with a space. In the second row the first of them is empty, and the
  // description is plain "Card fee" with no space in front.
  sb.WriteRoot("joined/2024-01.csv",
               "10.01.2024;Amazon EU;-19,99;Order 302-1\n11.01.2024;;-5,00;Card fee\n");
  // One key drops the closing "Saldo" line, whose first column is no date; the other drops rows by
  // the text of a column, ignoring case, as "vorgemerkt" matches "Vorgemerkt". Of three lines one
  // row remains.
  sb.WriteAccount("trimmed", csvAccount(R"(skip_last_rows = 1
skip = [{ col = 3, match = "vorgemerkt" }]
)"));
  sb.WriteRoot("trimmed/2024-01.csv",
               "12.01.2024;Bakery;-2,10;gebucht\n13.01.2024;Hotel;-99,00;Vorgemerkt\n"
               "Saldo;;-2,10;\n");
  // This amount column sets no decimal, so a point is assumed and the comma in "-45,67" is passed
  // over, storing -4567.00. The import warns about that row but keeps it, while "-1.50" reads as
  // meant.
  sb.WriteAccount("doubt", csvAccount("", "{ col = 1 }", "{ col = 2 }"));
  sb.WriteRoot("doubt/2024-01.csv", "14.01.2024;Books;-45,67\n15.01.2024;Tea;-1.50\n");
  // The one skipped record is "Kontoauszug". The blank line is not counted, so the heading row
  // becomes record 2 and its "Datum" fails as a date, which makes this the one file that fails.
  sb.WriteAccount("preamble", csvAccount("skip_rows = 1\n"));
  sb.WriteRoot("preamble/2024-01.csv",
               "Kontoauszug\n\nDatum;Text;Betrag\n16.01.2024;Kiosk;-1,00\n");

  // One failed file gives status 1, yet the other eight are imported in full. The failed file has
  // no line in the table on standard output and appears among the messages on standard error
  // instead.
  expectRun(sb.RunRoot({"import"}),
            {1,
             "doubt/2024-01.csv    2 new  0 duplicate  (2 parsed)\n"
             "joined/2024-01.csv   2 new  0 duplicate  (2 parsed)\n"
             "latin/2024-01.csv    1 new  0 duplicate  (1 parsed)\n"
             "party/2024-01.csv    3 new  0 duplicate  (3 parsed)\n"
             "raw/2024-01.csv      1 new  0 duplicate  (1 parsed)\n"
             "sign/2024-01.csv     2 new  0 duplicate  (2 parsed)\n"
             "trimmed/2024-01.csv  1 new  0 duplicate  (1 parsed)\n"
             "wide/2024-01.csv     1 new  0 duplicate  (1 parsed)\n"
             "\n13 new, 0 duplicate, 13 parsed; 0 rows retagged\n",
             "warning: doubt/2024-01.csv: 1 amount looks misread with decimal \".\", first "
             "\"-45,67\" at row 1; set decimal = \",\" on the amount column\n"
             "warning: party/2024-01.csv: balance chain breaks at 2024-01-09 \"Pocket money\": "
             "statement says 860.00, previous balance plus amount is 850.00\n"
             "warning: raw/2024-01.csv: row 1 is not valid UTF-8; set encoding in [csv] to the "
             "file's character set, e.g. encoding = \"windows-1252\"\n"
             "warning: party: statements do not reconcile (party/2024-01.csv off by 10.00 between "
             "2024-01-07 and 2024-01-09): orvex reconcile\n"
             "error: preamble/2024-01.csv: row 2: date \"Datum\" does not match layout "
             "\"02.01.2006\"; check skip_rows (records are counted, blank lines are not)\n"
             "orvex: 1 of 9 files failed\n"});

  // Columns: date, account, amount, currency, balance, tag, transfer mark,
  // type, counterparty and description.
  expectRun(
      sb.RunRoot({"ls", "--wide"}),
      {0,
       "DATE        ACCOUNT  AMOUNT    CUR  BALANCE  TAG             T  TYPE          "
       "COUNTERPARTY                 DESCRIPTION\n"
       "2024-01-15  doubt    -1.50     EUR                                                         "
       "                Tea\n"
       "2024-01-14  doubt    -4567.00  EUR                                                         "
       "                Books\n"
       "2024-01-12  trimmed  -2.10     EUR                                                         "
       "                Bakery\n"
       "2024-01-11  joined   -5.00     EUR                                                         "
       "                Card fee\n"
       "2024-01-10  joined   -19.99    EUR                                                         "
       "                Amazon EU Order 302-1\n"
       "2024-01-09  party    -50.00    EUR  860.00   family             UEBERWEISUNG  AT61 1904 "
       "3002 3457 3201     Pocket money\n"
       "2024-01-08  party    -30.00    EUR  900.00   standing order     DAUERAUFTRAG  DE89 3704 "
       "0044 0532 0130 00  Gym\n"
       "2024-01-07  party    1000.00   EUR  930.00                      GUTSCHRIFT               "
       "                  Opening\n"
       "2024-01-06  sign     -800.00   EUR                                                         "
       "                Rent\n"
       "2024-01-05  sign     2500.00   EUR                                                         "
       "                Salary\n"
       "2024-01-04  raw      -1.00     EUR                                                         "
       "                Stra\xDF"
       "e\n"
       "2024-01-03  wide     -4.50     EUR                                                         "
       "                Café Zürich\n"
       "2024-01-02  latin    -3.20     EUR                                                         "
       "                Bäckerei Müller\n"
       "\n13 transactions\n",
       ""});
}

// A layout without a year once stored year 0000, which no period holds and
// no journal tool accepts; the account is refused before a file is read.
TEST(CSVDialects, ALayoutWithoutAYearIsRefused) {
  Sandbox sb;
  sb.WriteAccount("giro",
                  "currency = \"EUR\"\nparser = \"csv\"\n[csv]\n"
                  "date = { col = 0, layout = \"02.01.\" }\n"
                  "description = { col = 1 }\namount = { col = 2 }\n");
  // The row fits the layout and the default comma and decimal point, so the missing year is the
  // sole reason for the refusal.
  sb.WriteRoot("giro/jan.csv", "05.01.,coffee,-3.20\n");
  // Both import and check must give this same line, the first on standard error and the second at
  // the start of standard output.
  const std::string err =
      "error: giro: account giro: [csv] date layout \"02.01.\" has no year; write 2006 (or 06) "
      "where the statement writes it\n";
  // The statement counts as a failed file although the fault lies in the account's settings, and
  // the summary of zeros is still printed.
  expectRun(sb.RunRoot({"import"}), {1, "\n0 new, 0 duplicate, 0 parsed; 0 rows retagged\n",
                                     err + "orvex: 1 of 1 files failed\n"});
  const auto checked = sb.RunRoot({"check"});
  EXPECT_EQ(checked.Status, 1) << checked;
  EXPECT_TRUE(checked.Stdout.starts_with(err)) << checked;
  // Listing still succeeds after the failed import and shows no transaction, so nothing of the
  // refused row was stored. With no rows to fit, the columns shrink to their headings.
  expectRun(sb.RunRoot({"ls"}),
            {0, "DATE  ACCOUNT  AMOUNT  CUR  TAG  T  DESCRIPTION\n\n0 transactions\n", ""});
}

}  // namespace
}  // namespace orvex::e2e
