// The index commands as a user meets them: import with its per-file table,
// warnings, totals and failures; retag; ls, accounts and report tables. Every
// run compares the exit status and both streams byte for byte.
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "store/corpus.h"
#include "store/store.h"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

// The European style: semicolons, a decimal comma and day before month. The layout spells out the
// reference date 2 January 2006, so 02 stands for the day and 01 for the month.
// "15.01.2024;TRANSFER TO CARD;-100,00" becomes -100.00 on 2024-01-15, and skip_rows passes over
// the header line.
constexpr std::string_view kCheckingToml = R"(name = "Main checking"
currency = "EUR"
parser = "csv"
include = ["*.csv"]
[csv]
delimiter = ";"
skip_rows = 1
date = { col = 0, layout = "02.01.2006" }
description = { col = 1 }
amount = { col = 2, decimal = "," }
)";

// Debit and credit have a column each and hold unsigned figures, so the column decides the sign:
// "BAKERY,3.20," is listed as -3.20 and "TRANSFER FROM CHECKING,,100.00" as 100.00. There is no
// name, so the listings show the slug instead, and no skip_rows, because jan.csv starts with data.
constexpr std::string_view kCardToml = R"(currency = "USD"
parser = "csv"
[csv.date]
col = 0
layout = "2006-01-02"
[csv.description]
col = 1
[csv.debit]
col = 2
[csv.credit]
col = 3
)";

// Patterns match whatever the case: *SUPERMARKET* also tags "Supermarket  one". TRANSFER* marks
// rows in both accounts, while the account key keeps the fees rule to the card.
constexpr std::string_view kRules = R"([[rule]]
match = "*SUPERMARKET*"
tag = "groceries"
[[rule]]
match = "RENT*"
tag = "rent"
[[rule]]
match = "TRANSFER*"
transfer = true
[[rule]]
account = "card"
match = "*FEE"
tag = "fees"
)";

// The shared starting point is two accounts, three statements and a rules file. SetUp only writes
// files and runs nothing, so each test decides when the index comes into being.
class Import : public ::testing::Test {
 protected:
  Sandbox sb;

  void SetUp() override {
    sb.WriteAccount("checking", kCheckingToml);
    // The two equal supermarket rows are both real purchases: within one file a repeat counts as
    // new, which gives 4 new for this file.
    sb.WriteRoot("checking/2024-01.csv",
                 "Date;Text;Amount\n"
                 "02.01.2024;RENT JANUARY;-800,00\n"
                 "05.01.2024;Supermarket  one;-12,50\n"
                 "05.01.2024;Supermarket  one;-12,50\n"
                 "15.01.2024;TRANSFER TO CARD;-100,00\n");
    // The first row repeats a purchase of the January file with other case and spacing, and must
    // still be recognised as its duplicate. Only the salary is new. Both rows are dated January
    // despite the file's name, which the report test relies on.
    sb.WriteRoot("checking/2024-02.csv",
                 "Date;Text;Amount\n"
                 "05.01.2024;SUPERMARKET ONE;-12,50\n"
                 "25.01.2024;Salary;2500,00\n");
    // The include pattern does not cover this file, so it must appear neither in the import table
    // nor among the failures.
    sb.WriteRoot("checking/notes.txt", "not a statement\n");
    sb.WriteAccount("card", kCardToml);
    sb.WriteRoot("card/jan.csv",
                 "2024-01-03,BAKERY,3.20,\n"
                 "2024-01-15,TRANSFER FROM CHECKING,,100.00\n"
                 "2024-01-31,CARD FEE,1.00,\n");
    sb.WriteRoot("rules.toml", kRules);
  }

  // Opens the index that orvex wrote, for changes made behind the command line. The caller owns
  // the returned handle and should close it before the next run of orvex.
  store::DB index() {
    auto db = store::Open(sb.Root() + "/.orvex/index.db");
    EXPECT_TRUE(db) << db.error().message;
    return std::move(*db);
  }
};

// The totals add up per file: 3 + 4 + 1 new and one duplicate make 9 parsed. The TRANSFER rule
// marks one row in each account, and the two are not paired, -100.00 being in EUR and 100.00 in
// USD, hence the 2 without another side.
TEST_F(Import, FirstRunTableTotalsThenNothingChanged) {
  expectRun(sb.RunRoot({"import"}), {0,
                                     "card/jan.csv          3 new  0 duplicate  (3 parsed)\n"
                                     "checking/2024-01.csv  4 new  0 duplicate  (4 parsed)\n"
                                     "checking/2024-02.csv  1 new  1 duplicate  (2 parsed)\n"
                                     "\n8 new, 1 duplicate, 9 parsed; 0 rows retagged\n"
                                     "2 marked transfers have no other side (2 more than before): "
                                     "orvex transfers\n",
                                     ""});
  // Nothing changed: the index is read, not written.
  const std::string before = testutil::ReadFile(sb.Root() + "/.orvex/index.db");
  expectRun(sb.RunRoot({"import"}), {0, "\n0 new, 0 duplicate, 0 parsed; 0 rows retagged\n", ""});
  EXPECT_EQ(testutil::ReadFile(sb.Root() + "/.orvex/index.db"), before);
  // A word after the flags is refused, not ignored: nothing is read again.
  expectRun(sb.RunRoot({"import", "--force", "ignored", "--no-such"}),
            {1, "", "orvex: import takes no arguments, got \"ignored\"\n"});
  // The refused command did carry --force, so an unchanged file shows that the arguments are
  // checked before any work starts.
  EXPECT_EQ(testutil::ReadFile(sb.Root() + "/.orvex/index.db"), before);
  // Reading everything again must add nothing. The twin supermarket rows are matched to the two
  // already stored, so the January file gives 4 duplicates. The transfer notice is gone because
  // the number without another side has not grown.
  expectRun(sb.RunRoot({"import", "--force"}),
            {0,
             "card/jan.csv          0 new  3 duplicate  (3 parsed)\n"
             "checking/2024-01.csv  0 new  4 duplicate  (4 parsed)\n"
             "checking/2024-02.csv  0 new  2 duplicate  (2 parsed)\n"
             "\n0 new, 9 duplicate, 9 parsed; 0 rows retagged\n",
             ""});
}

// A first import of many rows, and a rebuild, leave the browser's search
// corpus kept for its first opening, vouched for by the index they leave.
TEST(ImportManyRows, KeepsTheSearchCorpus) {
  // The two runs are compared through the stamp that the index holds for the kept corpus: import
  // must leave one, and rebuild must leave a different one.
  Sandbox sb;
  sb.WriteAccount("bulk", kCheckingToml);
  std::string csv = "Date;Text;Amount\n";
  constexpr int kRows = 250000;
  // The running number makes every description distinct, so no row can be a duplicate. Days stay
  // within 1 to 28 and amounts within 1 to 97: i = 250 gives "27.01.2024;shop 250;-57,00".
  for (int i = 0; i < kRows; ++i)
    csv += fmt::format("{:02}.01.2024;shop {};-{},00\n", i % 28 + 1, i, i % 97 + 1);
  sb.WriteRoot("bulk/all.csv", csv);
  const std::string kept = sb.Root() + "/.orvex/corpus";
  // Loads the corpus from disk against the state recorded in the index, checks that it holds every
  // row, and returns the stamp, or nothing when there is none. The index is opened afresh on each
  // call, so the second call sees what rebuild left.
  const auto stamp = [&] {
    auto db = store::Open(sb.Root() + "/.orvex/index.db");
    EXPECT_TRUE(db) << db.error().message;
    auto state = store::ReadCorpusState(*db);
    EXPECT_TRUE(state) << state.error().message;
    auto corpus = store::SearchCorpus::Load(kept, *state);
    EXPECT_TRUE(corpus) << corpus.error().message;
    EXPECT_EQ(corpus ? corpus->Size() : 0, std::size_t{kRows});
    return state ? state->Kept : std::nullopt;
  };

  expectRun(sb.RunRoot({"import"}), {0,
                                     "bulk/all.csv  250000 new  0 duplicate  (250000 parsed)\n"
                                     "\n250000 new, 0 duplicate, 250000 parsed; 0 rows retagged\n",
                                     ""});
  const auto imported = stamp();
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->Covered, kRows);
  const Outcome rebuilt = sb.RunRoot({"rebuild"});
  ASSERT_EQ(rebuilt.Status, 0) << rebuilt;
  const auto again = stamp();
  ASSERT_TRUE(again);
  // A new token shows that rebuild kept a corpus of its own and did not leave the stamp of the
  // import in place.
  EXPECT_NE(again->Token, imported->Token);
}

// Text from statement files, folder and file names and rules reaches the
// terminal with its control characters shown as U+FFFD, as the browser shows
// them: no colour, no cleared screen, no line hidden by a carriage return.
// The index keeps the bytes.
TEST(ImportHostileText, ControlCharactersAreShownNotObeyed) {
  Sandbox sb;
  const std::string slug = "evil\x1b[2J";
  // The doubled backslashes leave the escapes for the TOML parser to decode, since TOML does not
  // allow raw control characters in such strings. The slug, in contrast, holds a real escape byte,
  // and so does the folder's name on disk.
  sb.WriteAccount(slug,
                  "name = \"Evil\\rname\"\ncurrency = \"E\\u009bR\"\nparser = \"csv\"\n"
                  "[csv]\ndelimiter = \";\"\n"
                  "date = { col = 0, layout = \"02.01.2006\" }\n"
                  "description = { col = 1 }\namount = { col = 2, decimal = \",\" }\n");
  // The second description is quoted so that its carriage return stays inside the field. The last
  // literal is split because a hex escape takes in every hex digit that follows, so "\x9b2J" would
  // swallow the 2. The bytes c2 9b are one character, U+009B, so bell, delete and this one are
  // shown as three marks.
  sb.WriteRoot(slug + "/a\rhidden.csv",
               "01.03.2024;RED\x1b[31mTEXT;-1,00\n"
               "02.03.2024;\"fake\rreal\";-2,00\n"
               "03.03.2024;bell\a\x7f\xc2\x9b"
               "2J;-3,00\n");
  // This file has to fail, to bring a hostile file name and a hostile cell into the error text.
  // The name is shown with U+FFFD, while the quoted cell has its escape byte spelled out as \x1b.
  sb.WriteRoot(slug + "/bad\x1b]0;title\a.csv", "01.03.2024\x1b[5m;x;-1,00\n");
  sb.WriteRoot("rules.toml", "[[rule]]\nmatch = \"RED*\"\ntag = \"t\\u001b[7m\"\n");
  const std::string x = "\uFFFD";  // how each control character is shown
  const std::string shownSlug = "evil" + x + "[2J";
  const std::string shownBad = shownSlug + "/bad" + x + "]0;title" + x + ".csv";
  // The cases share one sandbox and run in the order listed. Import must stay first, because the
  // other commands read the index it fills.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Want want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"import", {"import"}, {1,
          shownSlug + "/a" + x + "hidden.csv  3 new  0 duplicate  (3 parsed)\n"
          "\n3 new, 0 duplicate, 3 parsed; 0 rows retagged\n",
          "error: " + shownBad +
          ": row 1: date \"01.03.2024\\x1b[5m\" does not match layout \"02.01.2006\"\n"
          "orvex: 1 of 2 files failed\n"}},
      {"ls", {"ls", "--wide"}, {0,
          "DATE        ACCOUNT   AMOUNT  CUR  BALANCE  TAG    T  TYPE  COUNTERPARTY  DESCRIPTION\n"
          "2024-03-03  " + shownSlug + "  -3.00   E" + x + "R                                         bell" + x + x + x + "2J\n"
          "2024-03-02  " + shownSlug + "  -2.00   E" + x + "R                                         fake" + x + "real\n"
          "2024-03-01  " + shownSlug + "  -1.00   E" + x + "R           t" + x + "[7m                         RED" + x + "[31mTEXT\n"
          "\n3 transactions\n", ""}},
      {"accounts", {"accounts"}, {0,
          "SLUG      NAME       BALANCE  CUR  TXNS\n"
          + shownSlug + "  Evil" + x + "name  -6.00    E" + x + "R  3\n", ""}},
      {"report", {"report"}, {0,
          "TAG         CUR  OUT   IN    NET    N\n"
          "(untagged)  E" + x + "R  5.00  0.00  -5.00  2\n"
          "t" + x + "[7m       E" + x + "R  1.00  0.00  -1.00  1\n"
          "TOTAL       E" + x + "R  6.00  0.00  -6.00  \n"
          "\ntransfers between own accounts are excluded\n", ""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRun(sb.RunRoot(c.args), c.want);
  }

  // The other half of the rule is checked in the index itself: the replacement happens on output
  // only, so the descriptions must come back with their original bytes.
  auto db = store::Open(sb.Root() + "/.orvex/index.db");
  ASSERT_TRUE(db) << db.error().message;
  std::vector<std::string> stored;
  // The callback returns true to go on to the next row; the rows arrive newest first, the order
  // expected below.
  auto read = db->EachTransaction({}, [&](const model::Transaction& t) {
    stored.push_back(t.Description);
    return true;
  });
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(stored, (std::vector<std::string>{"bell\a\x7f\xc2\x9b"
                                              "2J",
                                              "fake\rreal", "RED\x1b[31mTEXT"}));
}

// One broken account and one bad file must not hold up the rest: the table is the same as in a
// clean first import. The failures only show on stderr and in the exit status.
TEST_F(Import, FailingFilesAreReportedAfterEverythingElse) {
  sb.WriteAccount("broken", "currency = \"EUR\"\nparser = \"CSV\"\n");
  // The header counts as a row in messages, so the bad amount in the first data line is reported
  // as row 2.
  sb.WriteRoot("checking/2024-03.csv", "Date;Text;Amount\n01.03.2024;x;abc\n");
  const std::string errs =
      "error: broken: account broken: unknown parser \"CSV\" (available: [cmd csv nlb revolut "
      "traderepublic]); names are case-sensitive: parser = \"csv\"\n"
      "error: checking/2024-03.csv: row 2: cannot parse amount \"abc\"\n";
  const auto got = sb.RunRoot({"import"});
  EXPECT_EQ(got.Status, 1) << got;
  EXPECT_EQ(got.Stdout,
            "card/jan.csv          3 new  0 duplicate  (3 parsed)\n"
            "checking/2024-01.csv  4 new  0 duplicate  (4 parsed)\n"
            "checking/2024-02.csv  1 new  1 duplicate  (2 parsed)\n"
            "\n8 new, 1 duplicate, 9 parsed; 0 rows retagged\n"
            "2 marked transfers have no other side (2 more than before): orvex transfers\n");
  // Five is the four statement files plus the account whose settings cannot be used. That account
  // counts as one failure although its folder holds no statement.
  EXPECT_EQ(got.Stderr, errs + "orvex: 2 of 5 files failed\n");
}

TEST_F(Import, WorkspaceFailures) {
  // A second sandbox without accounts, next to the filled one of the fixture, which the rules
  // check below uses.
  Sandbox empty;
  const std::string missing = empty.Root() + "/nope";
  expectRun(empty.Run({"--root", missing, "import"}),
            {1, "",
             "orvex: data root " + missing + " is not readable: stat " + missing +
                 ": No such file or directory; create it with mkdir -p " + missing +
                 " and put one folder per account in it, or see where orvex looks with orvex "
                 "config\n"});
  // A mistyped root must not be created as a side effect of the failed command.
  EXPECT_FALSE(fs::exists(missing));
  expectRun(empty.RunRoot({"import"}), {1, "",
                                        "orvex: no accounts found in " + empty.Root() +
                                            " (an account is a folder containing account.toml)\n"});
  // Unlike a missing root, an existing one without accounts does get its index before import gives
  // up.
  EXPECT_TRUE(fs::exists(empty.Root() + "/.orvex/index.db"));

  // A malformed rules file stops every workspace command before the index exists.
  sb.WriteRoot("rules.toml", "[[rule]]\ntag = \"x\"\n");
  const std::string msg =
      "orvex: " + sb.Root() + "/rules.toml: rule 1 has no match, counterparty or type pattern\n";
  // No import has run here, so the missing .orvex folder afterwards proves that each command reads
  // the rules first. Even tui ends with the message and does not open.
  for (const char* cmd : {"import", "retag", "ls", "report", "accounts", "tui"}) {
    SCOPED_TRACE(cmd);
    expectRun(sb.RunRoot({cmd}), {1, "", msg});
  }
  EXPECT_FALSE(fs::exists(sb.Root() + "/.orvex"));
}

TEST_F(Import, ListingsNarrowWideAndFiltered) {
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  expectRun(sb.RunRoot({"ls"}),
            {0,
             "DATE        ACCOUNT   AMOUNT   CUR  TAG        T  DESCRIPTION\n"
             "2024-01-31  card      -1.00    USD  fees          CARD FEE\n"
             "2024-01-25  checking  2500.00  EUR                Salary\n"
             "2024-01-15  checking  -100.00  EUR             T  TRANSFER TO CARD\n"
             "2024-01-15  card      100.00   USD             T  TRANSFER FROM CHECKING\n"
             "2024-01-05  checking  -12.50   EUR  groceries     Supermarket  one\n"
             "2024-01-05  checking  -12.50   EUR  groceries     Supermarket  one\n"
             "2024-01-03  card      -3.20    USD                BAKERY\n"
             "2024-01-02  checking  -800.00  EUR  rent          RENT JANUARY\n"
             "\n8 transactions\n",
             ""});
  // The card's CSV settings name no balance column, so BALANCE stays empty in the wide listing.
  expectRun(
      sb.RunRoot({"ls", "--account", "card", "--wide"}),
      {0,
       "DATE        ACCOUNT  AMOUNT  CUR  BALANCE  TAG   T  TYPE  COUNTERPARTY  DESCRIPTION\n"
       "2024-01-31  card     -1.00   USD           fees                         CARD FEE\n"
       "2024-01-15  card     100.00  USD                 T                      TRANSFER FROM "
       "CHECKING\n"
       "2024-01-03  card     -3.20   USD                                        BAKERY\n"
       "\n3 transactions\n",
       ""});
  // A flag may have one dash or two, and its value may follow an equals sign. The search ignores
  // case and differences in spacing, so it finds "Supermarket  one". Two rows match; the limit
  // cuts them to one, and the footer counts the rows shown.
  expectRun(sb.RunRoot({"ls", "-search", "  supermarket ONE ", "--limit=1"}),
            {0,
             "DATE        ACCOUNT   AMOUNT  CUR  TAG        T  DESCRIPTION\n"
             "2024-01-05  checking  -12.50  EUR  groceries     Supermarket  one\n"
             "\n1 transaction\n",
             ""});
  // A transfer mark is not a tag, so marked rows without a tag are listed too. The limit of 0 used
  // with this means no limit, not zero rows.
  const std::string untagged =
      "DATE        ACCOUNT   AMOUNT   CUR  TAG  T  DESCRIPTION\n"
      "2024-01-25  checking  2500.00  EUR          Salary\n"
      "2024-01-15  checking  -100.00  EUR       T  TRANSFER TO CARD\n"
      "2024-01-15  card      100.00   USD       T  TRANSFER FROM CHECKING\n"
      "2024-01-03  card      -3.20    USD          BAKERY\n"
      "\n4 transactions\n";
  expectRun(sb.RunRoot({"ls", "--untagged", "--limit", "0"}), {0, untagged, ""});
  // A value that would select nothing is refused rather than shown as an
  // empty table.
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  // clang-format off
  const Bad bads[] = {
      {{"ls", "--limit", "x"}, "invalid value \"x\" for flag -limit: parse error"},
      {{"ls", "--limit", "-1"}, "invalid value \"-1\" for flag -limit: want 0 or more"},
      {{"ls", "--month", "2024-1"}, "invalid value \"2024-1\" for flag -month: want a month as YYYY-MM, e.g. 2024-03"},
      {{"report", "--month=2024-13"}, "invalid value \"2024-13\" for flag -month: want a month as YYYY-MM, e.g. 2024-03"},
  };
  // clang-format on
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.message);
    const auto got = sb.RunRoot(b.args);
    EXPECT_EQ(got.Status, 1);
    EXPECT_EQ(got.Stdout, "");
    // The message is the first line, followed by the usage of the command, and is repeated at the
    // end with the program's name. The list of flags in between is not compared, so a new flag
    // does not break this test.
    EXPECT_TRUE(got.Stderr.starts_with(b.message + "\nUsage of " + b.args[0] + ":\n")) << got;
    EXPECT_TRUE(got.Stderr.ends_with("orvex: " + b.message + "\n")) << got;
  }
}

TEST_F(Import, AccountsOnAFreshIndexThenAfterImport) {
  // The folders with their account.toml files exist already, but accounts are listed from the
  // index, which is still empty.
  expectRun(sb.RunRoot({"accounts"}), {0, "SLUG  NAME  BALANCE  CUR  TXNS\n", ""});
  sb.WriteAccount("yen", "currency = \"JPY\"\nparser = \"csv\"\nminor_digits = 0\n");
  // The failure of yen does not stop the others from being imported, and yen itself is recorded
  // with no transactions.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 1);  // yen has no [csv] section
  expectRun(sb.RunRoot({"accounts", "extra"}),
            {1, "", "orvex: accounts takes no arguments, got \"extra\"\n"});
  // Transfers count towards a balance: the card has -3.20 + 100.00 - 1.00 = 95.80. With
  // minor_digits = 0 the yen balance is printed as 0 and not 0.00.
  expectRun(sb.RunRoot({"accounts"}), {0,
                                       "SLUG      NAME           BALANCE  CUR  TXNS\n"
                                       "card      card           95.80    USD  3\n"
                                       "checking  Main checking  1575.00  EUR  5\n"
                                       "yen       yen            0        JPY  0\n",
                                       ""});
}

// A mark set by hand wins over the rules in both directions. The card's incoming 100.00 returns to
// the report as untagged income, and the BAKERY row drops out of it.
TEST_F(Import, ReportPerCurrencyWithTransfersLeftOut) {
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  {
    // The user says the card's incoming transfer is no transfer after all,
    // and marks the coffee as one.
    auto db = index();
    auto txns = db.Transactions({.AccountSlug = "card"});
    ASSERT_TRUE(txns);
    for (const auto& t : *txns) {
      if (t.Description == "TRANSFER FROM CHECKING") {
        ASSERT_TRUE(db.SetManualTransfer(t.ID, false));
      }
      if (t.Description == "BAKERY") {
        ASSERT_TRUE(db.SetManualTransfer(t.ID, true));
      }
    }
    // Closed before the next command, so that orvex opens an index no one else holds.
    ASSERT_TRUE(db.Close());
  }
  // Each currency is totalled by itself: 2500.00 - 825.00 = 1675.00 in EUR and 100.00 - 1.00 =
  // 99.00 in USD. The two without another side are now TRANSFER TO CARD and BAKERY.
  expectRun(sb.RunRoot({"report"}), {0,
                                     "TAG         CUR  OUT     IN       NET      N\n"
                                     "rent        EUR  800.00  0.00     -800.00  1\n"
                                     "groceries   EUR  25.00   0.00     -25.00   2\n"
                                     "(untagged)  EUR  0.00    2500.00  2500.00  1\n"
                                     "fees        USD  1.00    0.00     -1.00    1\n"
                                     "(untagged)  USD  0.00    100.00   100.00   1\n"
                                     "TOTAL       EUR  825.00  2500.00  1675.00  \n"
                                     "TOTAL       USD  1.00    100.00   99.00    \n"
                                     "\ntransfers between own accounts are excluded; 2 have no "
                                     "other side: orvex transfers\n",
                                     ""});
  // The month goes by the date of the transaction, not by the file it came from: both rows of
  // 2024-02.csv are dated January, so February is empty.
  expectRun(sb.RunRoot({"report", "--account", "checking", "--month", "2024-02"}),
            {0, "TAG  CUR  OUT  IN  NET  N\n\ntransfers between own accounts are excluded\n", ""});
}

TEST_F(Import, RetagCountsChangedRowsOnly) {
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  expectRun(sb.RunRoot({"retag", "extra"}),
            {1, "", "orvex: retag takes no arguments, got \"extra\"\n"});
  // Import has already applied the rules, so with the same rules there is nothing left to change.
  expectRun(sb.RunRoot({"retag"}), {0, "0 transactions retagged\n", ""});
  // This replaces the whole rules file. The count below is 2 groceries, 1 rent, 1 fees and 2
  // transfer marks, making 6 rows, each counted once.
  sb.WriteRoot("rules.toml", "[[rule]]\nmatch = \"*SUPERMARKET*\"\ntag = \"food\"\n");
  // Two groceries rows change tag; rent, fees and both transfer marks are cleared.
  expectRun(sb.RunRoot({"retag"}), {0, "6 transactions retagged\n", ""});
  expectRun(sb.RunRoot({"retag"}), {0, "0 transactions retagged\n", ""});
}

// A place others can write decides which programs orvex runs (a cmd
// extractor): the commands that may run one stop and say how to fix it.
TEST_F(Import, ADataRootOthersCanChangeIsRefused) {
  const std::string root = sb.Root();
  // permissions replaces the whole mode by default, so each case sets exactly the bits it names,
  // whatever was there before.
  const auto mode = [](const std::string& path, fs::perms p) { fs::permissions(path, p); };
  constexpr auto kOpen = fs::perms::all;
  constexpr auto kGroup =
      fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec;
  constexpr auto kDir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  constexpr auto kFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read;
  // This hint belongs only to paths that the group alone can write. When others can write too the
  // setting would not help, so those messages end at the chmod.
  const std::string share =
      ", or share the data root with the group by group_writable_root = true in the user "
      "configuration file";
  struct Case {
    std::string name;
    std::string path;
    fs::perms perms;
    std::string err;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a root anyone can write", root, kOpen, root + " is writable by its group and others, who could make orvex run a program as you; fix it with: chmod go-w " + root},
      {"an account folder of the group", root + "/card", kGroup, root + "/card is writable by its group, who could make orvex run a program as you; fix it with: chmod g-w " + root + "/card" + share},
      {"an account.toml of others", root + "/card/account.toml", kFile | fs::perms::others_write, root + "/card/account.toml is writable by others, who could make orvex run a program as you; fix it with: chmod o-w " + root + "/card/account.toml"},
      {"rules.toml", root + "/rules.toml", kFile | fs::perms::group_write, root + "/rules.toml is writable by its group, who could make orvex run a program as you; fix it with: chmod g-w " + root + "/rules.toml" + share},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looked up here to choose which mode to restore at the end of the case, as a folder needs its
    // execute bits.
    const bool dir = fs::is_directory(c.path);
    mode(c.path, c.perms);
    // A dry run and check are refused as well, although they are not meant to store anything: they
    // too may start an extractor.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import"}, {"import", "--dry-run"}, {"check"}, {"rebuild"}})
      expectRun(sb.RunRoot(args), {1, "", "orvex: " + c.err + "\n"});
    // Reading is no danger.
    EXPECT_EQ(sb.RunRoot({"ls"}).Status, 0);
    // Restoring the mode leaves the next case with one loose path only; otherwise the message
    // could name the wrong one.
    mode(c.path, dir ? kDir : kFile);
  }
  // The refused rebuild must stop before it starts a new index beside the old one.
  EXPECT_FALSE(fs::exists(root + "/.orvex/index.db.rebuild"));

  // The user configuration file may share the root with its group, never
  // with others.
  mode(root, kGroup);
  // The setting has to cover the files below the root as well, so an account file is opened to the
  // group together with the root folder.
  mode(root + "/card/account.toml", kFile | fs::perms::group_write);
  sb.WriteUserConfig("group_writable_root = true\n");
  EXPECT_EQ(sb.RunRoot({"import"}).Status, 0);
  // With the setting still on, write access for others is refused, and the advice no longer offers
  // sharing with the group.
  mode(root, kOpen);
  expectRun(sb.RunRoot({"import"}), {1, "",
                                     "orvex: " + root +
                                         " is writable by its group and others, who could make "
                                         "orvex run a program as you; fix it with: chmod go-w " +
                                         root + "\n"});
  mode(root, kDir);

  // Owned by someone else (only root can make such a file here).
  if (::geteuid() == 0) {
    // Only a process with uid 0 may give a file away, so for other users this part does not run.
    // The root was closed again just before, which leaves ownership as the reason for the refusal.
    // The advice says "chown 0" because that is the uid running orvex here.
    ASSERT_EQ(::chown((root + "/card/account.toml").c_str(), 65534, 65534), 0);
    expectRun(sb.RunRoot({"import"}),
              {1, "",
               "orvex: " + root +
                   "/card/account.toml is owned by another user (uid 65534): "
                   "its files decide which programs orvex runs as you; make it yours with: "
                   "chown 0 " +
                   root + "/card/account.toml\n"});
  }
}

}  // namespace
}  // namespace orvex::e2e
