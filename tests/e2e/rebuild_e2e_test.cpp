// Repairing a stored mistake as a user does: fix account.toml or rename a
// folder, rebuild, and find every manual tag and transfer mark on its row;
// the manual work moved out as text and back in; the failures that leave
// the index as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "store/store.h"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

// A checking account whose amounts are read as `amount` says; the bank
// writes "-45,67".
std::string checkingToml(std::string_view amount) {
  // The amount column is inserted as it is given, with its own single braces, while the braces of
  // the pattern are doubled to come out single. Everything else stays equal between the wrong and
  // the fixed account, so the tests change nothing but how amounts are read.
  return fmt::format(R"(name = "Checking"
currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 1
date = {{ col = 0, layout = "02.01.2006" }}
description = {{ col = 1 }}
amount = {}
)",
                     amount);
}
// The forgotten decimal = ",", and the fix.
const std::string kWrongToml = checkingToml("{ col = 2 }");
// Both separators are needed: "2.500,00" has to become 2500.00. With kWrongToml the same text is
// stored as 2.50 and "-45,67" as -4567.00, and these are the values the tests expect until this
// version is written.
const std::string kFixedToml = checkingToml(R"({ col = 2, decimal = ",", thousands = "." })");

// The data rows have positions 0 to 4, not counting the header. The two Kaffee rows are identical
// in date, text and amount, so only their position tells them apart; they test that a tag goes to
// the right one of two equal rows.
constexpr std::string_view kStatement =
    "Datum;Text;Betrag\n"
    "03.01.2024;REWE SAGT DANKE;-45,67\n"
    "04.01.2024;Gehalt;2.500,00\n"
    "05.01.2024;Kaffee;-3,20\n"
    "05.01.2024;Kaffee;-3,20\n"
    "09.01.2024;Umbuchung Sparen;-100,00\n";

// What the import says of the statement while decimal = "," is missing.
std::string misread(std::string_view file, int n, std::string_view first) {
  // Row 2 is fixed in the text because the header is row 1 and the first data row of each
  // statement checked with this already looks misread. n counts the amounts concerned: 5 for the
  // full statement, 4 once its first row is cut.
  return fmt::format(
      "warning: {}: {} amounts look misread with decimal \".\", first \"{}\" at row 2; set "
      "decimal = \",\" on the amount column\n",
      file, n, first);
}

// The rule is there for the Umbuchung Sparen row, on which kMarks sets a manual "no". If a rebuild
// lost that mark, the rule could make the row a transfer again, and the expected listing and
// report would show it.
constexpr std::string_view kRules = "[[rule]]\nmatch = \"UMBUCHUNG*\"\ntransfer = true\n";

// Manual work as the browser stores it: a tag, and a transfer mark, on
// the rows whose description and position are given.
struct Mark {
  // Together with the position this has to pick exactly one row; the description alone is not
  // enough for Kaffee.
  std::string description;
  int64_t position;
  // Empty means that no tag is stored, not that an empty tag is.
  std::string tag;
  // There are three states. false is a manual decision of its own and is counted as an override,
  // while nullopt stands for no decision at all.
  std::optional<bool> transfer;
};

// Every test begins from the same mistake: an index whose amounts were read with the wrong decimal
// separator. The tests then add manual work with mark(), change files under the root, and compare
// the output of the commands and the files in the state directory.
class Rebuild : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one has its own sandbox and
  // index.
  Sandbox sb;

  void SetUp() override {
    sb.WriteAccount("checking", kWrongToml);
    sb.WriteRoot("checking/jan.csv", kStatement);
    sb.WriteRoot("rules.toml", kRules);
    // A fatal failure in SetUp keeps the test body from running, so no test works on an index that
    // was never filled. The misread warning is expected here but not checked; later comparisons
    // cover its text.
    ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  }

  std::string indexPath() const { return sb.Root() + "/.orvex/index.db"; }

  // The marks are written through the store directly instead of by a command. An ASSERT in this
  // helper leaves only the helper: the failure is recorded, but the test that called it goes on.
  void mark(const std::vector<Mark>& marks) {
    auto db = store::Open(indexPath());
    ASSERT_TRUE(db) << db.error().message;
    auto txns = db->Transactions({});
    ASSERT_TRUE(txns);
    for (const Mark& m : marks) {
      // The account is not compared. That is enough as long as mark() runs while checking is the
      // only account, so it has to be called before a test adds or renames a folder.
      auto it = std::ranges::find_if(*txns, [&](const model::Transaction& t) {
        return t.Description == m.description && t.Position == m.position;
      });
      ASSERT_NE(it, txns->end()) << m.description;
      // The tag is skipped when empty, but the transfer value below is set each time, nullopt
      // included, so a Mark describes the whole transfer state of its row.
      if (!m.tag.empty()) {
        ASSERT_TRUE(db->SetManualTag(it->ID, m.tag));
      }
      ASSERT_TRUE(db->SetManualTransfer(it->ID, m.transfer));
    }
    // The store is closed here because the tests go on to run commands on the same file and to
    // compare its raw bytes.
    ASSERT_TRUE(db->Close());
  }

  // The names in the state directory that start with prefix, sorted.
  std::vector<std::string> stateFiles(std::string_view prefix) const {
    // An empty prefix returns every name, which lets a test state that nothing but index.db is
    // left. "index-" finds the backups without index.db, while "index.db" also finds files named
    // after it, such as index.db.rebuild.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sb.Root() + "/.orvex")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(prefix))
        names.push_back(name);
    }
    // A directory is read in no particular order. The sorted result makes comparisons stable, and
    // tests take the newest backup as the last element.
    std::ranges::sort(names);
    return names;
  }
};

// The three marks cover a tag alone, a tag with a transfer mark, and a transfer mark alone.
// Position 3 is the second of the two equal Kaffee rows; the one at position 2 must stay without a
// tag.
const std::vector<Mark> kMarks = {
    {"REWE SAGT DANKE", 0, "groceries", std::nullopt},
    {"Kaffee", 3, "coffee", true},
    {"Umbuchung Sparen", 4, "", false},
};

// The fix changes each stored amount, for example -4567.00 to -45.67, so an override cannot be
// carried over by its amount. The test checks that all three still find their rows.
TEST_F(Rebuild, FixedDecimalSeparatorKeepsEveryManualTagOnItsRow) {
  mark(kMarks);
  sb.WriteAccount("checking", kFixedToml);
  // import does nothing: the statement itself has not changed.
  expectRun(sb.RunRoot({"import"}), {0, "\n0 new, 0 duplicate, 0 parsed; 0 rows retagged\n", ""});
  // The bytes are taken after the import, right before the rebuild, because the backup is later
  // compared with exactly this state.
  const std::string old = testutil::ReadFile(indexPath());

  const auto got = sb.RunRoot({"rebuild"});
  const auto backups = stateFiles("index-");
  // This has to be a fatal check, since backups[0] is used in the expected output below.
  ASSERT_EQ(backups.size(), 1u);
  expectRun(got, {0,
                  "checking  5 \u2192 5 rows\n"
                  "\n3 overrides carried over, 0 not matched\n"
                  "previous index kept as " +
                      sb.Root() + "/.orvex/" + backups[0] + "\n",
                  ""});
  // The backup is the previous index byte for byte, not a new export of its contents.
  EXPECT_EQ(testutil::ReadFile(sb.Root() + "/.orvex/" + backups[0]), old);
  // The coffee tag and its T are on only one of the equal rows: the later one, which is listed
  // first. Umbuchung Sparen has no T, so the manual "no" still holds against the rule.
  expectRun(sb.RunRoot({"ls"}),
            {0,
             "DATE        ACCOUNT   AMOUNT   CUR  TAG        T  DESCRIPTION\n"
             "2024-01-09  checking  -100.00  EUR                Umbuchung Sparen\n"
             "2024-01-05  checking  -3.20    EUR  coffee     T  Kaffee\n"
             "2024-01-05  checking  -3.20    EUR                Kaffee\n"
             "2024-01-04  checking  2500.00  EUR                Gehalt\n"
             "2024-01-03  checking  -45.67   EUR  groceries     REWE SAGT DANKE\n"
             "\n5 transactions\n",
             ""});
  // The coffee row is a transfer and is left out. Untagged therefore has 100.00 + 3.20 = 103.20
  // out and 2500.00 in, over 3 rows; with the 45.67 of groceries the total out is 148.87 and the
  // net 2351.13.
  expectRun(sb.RunRoot({"report"}), {0,
                                     "TAG         CUR  OUT     IN       NET      N\n"
                                     "(untagged)  EUR  103.20  2500.00  2396.80  3\n"
                                     "groceries   EUR  45.67   0.00     -45.67   1\n"
                                     "TOTAL       EUR  148.87  2500.00  2351.13  \n"
                                     "\ntransfers between own accounts are excluded; 1 has no "
                                     "other side: orvex transfers\n",
                                     ""});
}

// A folder's name is its account's slug, so after a rename the same statement is imported a second
// time under the new name. The rebuild has to bring this back to one set of rows and move the
// overrides along with them.
TEST_F(Rebuild, RenamedFolderNoLongerCountsTwiceAndTakesItsOverrides) {
  mark(kMarks);
  // Only the folder changes; the amounts stay as the wrong separator reads them.
  fs::rename(sb.Root() + "/checking", sb.Root() + "/giro");
  // This import adds the giro rows and leaves those of checking in place. That is the double count
  // the rebuild is meant to remove.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  // Both slugs hold the rows now.
  expectRun(sb.RunRoot({"accounts"}), {0,
                                       "SLUG      NAME      BALANCE    CUR  TXNS\n"
                                       "checking  Checking  -15204.50  EUR  5\n"
                                       "giro      Checking  -15204.50  EUR  5\n",
                                       ""});
  const auto got = sb.RunRoot({"rebuild"});
  const auto backups = stateFiles("index-");
  ASSERT_EQ(backups.size(), 1u);
  // checking goes from 5 rows to 0 without --drop-missing, although checking/jan.csv no longer
  // exists, because the same statement is found in giro. The account file moved with the folder,
  // so the misread warning appears again under the new path.
  expectRun(got, {0,
                  "checking  5 \u2192 0 rows\n"
                  "giro      5 \u2192 5 rows\n"
                  "\n3 overrides carried over, 0 not matched\n"
                  "previous index kept as " +
                      sb.Root() + "/.orvex/" + backups[0] + "\n",
                  misread("giro/jan.csv", 5, "-45,67")});
  // The balance is the sum of the misread amounts: -4567.00 + 2.50 - 320.00 - 320.00 - 10000.00 =
  // -15204.50. It shows that the rebuild changed the account and not the values.
  expectRun(sb.RunRoot({"accounts"}), {0,
                                       "SLUG  NAME      BALANCE    CUR  TXNS\n"
                                       "giro  Checking  -15204.50  EUR  5\n",
                                       ""});
  // The overrides were set on rows of checking and must now be on those of giro, again with coffee
  // on only one of the two equal rows.
  expectRun(sb.RunRoot({"ls", "--account", "giro"}),
            {0,
             "DATE        ACCOUNT  AMOUNT     CUR  TAG        T  DESCRIPTION\n"
             "2024-01-09  giro     -10000.00  EUR                Umbuchung Sparen\n"
             "2024-01-05  giro     -320.00    EUR  coffee     T  Kaffee\n"
             "2024-01-05  giro     -320.00    EUR                Kaffee\n"
             "2024-01-04  giro     2.50       EUR                Gehalt\n"
             "2024-01-03  giro     -4567.00   EUR  groceries     REWE SAGT DANKE\n"
             "\n5 transactions\n",
             ""});
}

TEST_F(Rebuild, UnmatchedOverridesAreListedWrittenAndImportedLater) {
  mark(kMarks);
  // A statement exported again without its first row: the groceries tag has
  // no row to go to; the others are found by their fingerprints.
  std::string shorter(kStatement);
  // The three searches are done before anything is erased. The cut runs from the date of one line
  // to the date of the next, so exactly one line goes, with its line end. The remaining rows move
  // up by one: position 3, which was the second Kaffee, is now Umbuchung Sparen, so positions
  // alone would put the marks on the wrong rows.
  shorter.erase(shorter.find("03.01.2024"),
                shorter.find("04.01.2024") - shorter.find("03.01.2024"));
  // The same file name is written again, so for the rebuild this is a changed statement and not
  // one that is gone.
  sb.WriteRoot("checking/jan.csv", shorter);
  const auto got = sb.RunRoot({"rebuild"});
  // The name of the file is not known in advance, so it is looked up by its prefix, like the
  // backup.
  const auto unmatched = stateFiles("unmatched-overrides-");
  const auto backups = stateFiles("index-");
  ASSERT_EQ(unmatched.size(), 1u);
  ASSERT_EQ(backups.size(), 1u);
  const std::string file = sb.Root() + "/.orvex/" + unmatched[0];
  // The file holds bank data, so the test asks for exactly read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // An override without a row does not make the rebuild fail: the status is 0 and the override is
  // listed. Its amount is -4567.00, as the old index stored it. Row 2 of the shorter file is
  // Gehalt, so the warning now quotes "2.500,00".
  expectRun(got,
            {0,
             "checking  5 \u2192 4 rows\n"
             "\n2 overrides carried over, 1 not matched\n"
             "not matched: checking 2024-01-03 -4567.00 \"REWE SAGT DANKE\": tag \"groceries\"\n"
             "unmatched overrides written to " +
                 file +
                 "\n"
                 "previous index kept as " +
                 sb.Root() + "/.orvex/" + backups[0] + "\n",
             misread("checking/jan.csv", 4, "2.500,00")});
  // The row comes back; so does its tag, from the file.
  sb.WriteRoot("checking/jan.csv", kStatement);
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  // Only the unmatched override is in the file, hence one match; the two carried over by the
  // rebuild are not written there.
  expectRun(sb.RunRoot({"overrides", "import", file}),
            {0, "1 override matched, 0 not matched\n", ""});
  expectRun(sb.RunRoot({"ls", "--search", "rewe"}),
            {0,
             "DATE        ACCOUNT   AMOUNT    CUR  TAG        T  DESCRIPTION\n"
             "2024-01-03  checking  -4567.00  EUR  groceries     REWE SAGT DANKE\n"
             "\n1 transaction\n",
             ""});
}

// This is the way to keep manual work when the index itself is lost: export it, delete the index,
// import the statements and then the overrides. The order of the last two matters, because
// overrides can only go to rows that exist.
TEST_F(Rebuild, OverridesRoundTripThroughADeletedIndex) {
  mark(kMarks);
  // The wide listing taken now is the reference; the one at the end must equal it in every
  // character.
  const auto before = sb.RunRoot({"ls", "--wide"});
  ASSERT_EQ(before.Status, 0) << before;
  // The file lies outside the state directory and the account folders, since an export into either
  // is refused.
  const std::string file = sb.Dir() + "/manual.txt";
  expectRun(sb.RunRoot({"overrides", "export", file}),
            {0, "3 overrides written to " + file + "\n", ""});
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The file is the same text that goes to standard output.
  expectRun(sb.RunRoot({"overrides", "export"}), {0, testutil::ReadFile(file), ""});
  // With the index gone, the manual marks exist only in the exported file. The import that follows
  // brings back the rows without them.
  fs::remove(indexPath());
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  expectRun(sb.RunRoot({"overrides", "import", file}),
            {0, "3 overrides matched, 0 not matched\n", ""});
  expectRun(sb.RunRoot({"ls", "--wide"}), {0, before.Stdout, ""});
}

TEST_F(Rebuild, BackupsBeyondTheNewestFiveAreRemoved) {
  // Seven rebuilds follow each other quickly, so their backups need distinct names; if they
  // replaced one another, fewer than five might be left.
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(sb.RunRoot({"rebuild"}).Status, 0);
  const auto backups = stateFiles("index-");
  EXPECT_EQ(backups.size(), 5u) << testing::PrintToString(backups);
  // This also looks for files named after the index, such as index.db.rebuild or a journal, and
  // expects none to be left.
  EXPECT_EQ(stateFiles("index.db"), std::vector<std::string>{"index.db"});
}

// The first part runs commands that must be refused, the second a rebuild that fails on a
// statement. After each of them the index is compared byte for byte, so even a change that would
// not show in ls is noticed.
TEST_F(Rebuild, FailuresLeaveTheIndexAsItWas) {
  mark(kMarks);
  const std::string bad = sb.Dir() + "/bad.txt";
  const std::string header = "# a hand-made file\n";
  // A valid line of ten fields, of which the sixth, the transfer, is empty; that is why "\t\tfp"
  // can be found and replaced. The cases each spoil one field of a copy, so the error can only be
  // about that field.
  const std::string row =
      "checking\t2024-01-03\t-45.67\tREWE\tfood\t\tfp\tchecking/jan.csv\t0\tsha";
  struct Case {
    std::string name;
    std::string file;  // written to bad.txt first when not empty
    std::vector<std::string> args;
    std::string err;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"rebuild with an argument", "", {"rebuild", "now"}, "orvex: rebuild takes no arguments, got \"now\"\n"},
      {"overrides alone",          "", {"overrides"}, "orvex: overrides needs export or import\n"},
      {"unknown overrides command", "", {"overrides", "show"}, "orvex: unknown overrides command \"show\" (want export or import)\n"},
      {"import without a file",    "", {"overrides", "import"}, "orvex: overrides import needs one file\n"},
      {"export to two files",      "", {"overrides", "export", "a", "b"}, "orvex: overrides export takes at most one file, got 2\n"},
      {"missing file",             "", {"overrides", "import", sb.Dir() + "/none.txt"}, "orvex: open " + sb.Dir() + "/none.txt: No such file or directory\n"},
      {"too few fields",           header + "checking\t2024-01-03\n", {"overrides", "import", bad}, "orvex: " + bad + " line 2: want 10 tab-separated fields, found 2\n"},
      {"bad transfer",             header + "\n" + std::string(row).replace(row.find("\t\tfp"), 4, "\tmaybe\tfp") + "\n", {"overrides", "import", bad}, "orvex: " + bad + " line 3: transfer must be yes, no or empty, not \"maybe\"\n"},
      {"bad position",             std::string(row).replace(row.find("\t0\t"), 3, "\tfirst\t") + "\n", {"overrides", "import", bad}, "orvex: " + bad + " line 1: position must be a number, not \"first\"\n"},
  };
  // clang-format on
  const std::string old = testutil::ReadFile(indexPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without content leave bad.txt alone; none of them names it in its arguments.
    if (!c.file.empty())
      sb.Write(bad, c.file);
    expectRun(sb.RunRoot(c.args), {1, "", c.err});
    EXPECT_EQ(testutil::ReadFile(indexPath()), old);
  }

  // A statement that no longer parses: nothing is swapped, nothing is left.
  sb.WriteRoot("checking/feb.csv", "Datum;Text;Betrag\n01.02.2024;x;abc\n");
  // jan.csv is still read and warned of, yet one bad file out of two is enough to give up the
  // whole rebuild. The header is row 1, so "abc" is reported at row 2.
  expectRun(sb.RunRoot({"rebuild"}),
            {1, "",
             misread("checking/jan.csv", 5, "-45,67") + "error: checking/feb.csv: " + sb.Root() +
                 "/checking/feb.csv: row 2: cannot parse amount \"abc\"\n"
                 "orvex: rebuild: 1 of 2 files failed; the index is unchanged\n"});
  EXPECT_EQ(testutil::ReadFile(indexPath()), old);
  // The empty prefix lists the whole state directory: no backup was made, since nothing was
  // replaced, and no half-built index remains.
  EXPECT_EQ(stateFiles(""), std::vector<std::string>{"index.db"});
}

// Rebuilding without a statement that had rows would lose them for good, so it must be refused
// until the user asks for it. The test goes through three states: the file is gone, it is found
// under another account, and it is gone again with --drop-missing given.
TEST_F(Rebuild, AStatementThatIsGoneStopsItUnlessItsRowsAreDropped) {
  mark(kMarks);
  sb.WriteRoot("checking/feb.csv", "Datum;Text;Betrag\n01.02.2024;Miete;-800,00\n");
  // feb.csv has to be imported before it is removed; only a statement with stored rows can be
  // missed.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  fs::remove(sb.Root() + "/checking/feb.csv");
  const std::string old = testutil::ReadFile(indexPath());
  expectRun(sb.RunRoot({"rebuild"}),
            {1, "",
             misread("checking/jan.csv", 5, "-45,67") +
                 "gone: checking/feb.csv (1 row)\n"
                 "orvex: rebuild: 1 statement file is gone (1 stored row); put it back, or run "
                 "rebuild --drop-missing to drop its rows; the index is unchanged\n"});
  EXPECT_EQ(testutil::ReadFile(indexPath()), old);
  EXPECT_EQ(stateFiles(""), std::vector<std::string>{"index.db"});

  // Moved into another account's folder, it is not gone.
  sb.WriteAccount("savings", kWrongToml);
  // The content is the same as that of the removed checking/feb.csv, and this is what lets the
  // rebuild below treat it as moved. It needs no --drop-missing.
  sb.WriteRoot("savings/feb.csv", "Datum;Text;Betrag\n01.02.2024;Miete;-800,00\n");
  ASSERT_EQ(sb.RunRoot({"rebuild"}).Status, 0);
  fs::remove(sb.Root() + "/savings/feb.csv");

  const auto got = sb.RunRoot({"rebuild", "--drop-missing"});
  const auto backups = stateFiles("index-");
  // One backup is from the rebuild after the move, the other from this one. The names sort by age,
  // so the one just made is backups[1].
  ASSERT_EQ(backups.size(), 2u);
  expectRun(got, {0,
                  "checking  5 \u2192 5 rows\n"
                  "savings   1 \u2192 0 rows\n"
                  "dropped 1 row of savings/feb.csv, which is gone\n"
                  "\n3 overrides carried over, 0 not matched\n"
                  "previous index kept as " +
                      sb.Root() + "/.orvex/" + backups[1] + "\n",
                  misread("checking/jan.csv", 5, "-45,67")});
}

// Two kinds of refusal are tested. A path in the state directory or in an account folder is
// refused whatever the options, shown with --force for the index, while another existing file that
// is not an export can be replaced with --force.
TEST_F(Rebuild, AnExportNeverReplacesWhatIsNotAnExport) {
  mark(kMarks);
  const std::string index = indexPath();
  const std::string old = testutil::ReadFile(index);
  const std::string notes = sb.Dir() + "/notes.txt";
  sb.Write(notes, "my own notes\n");
  // This export is both the target of one case and the reference for the others. The overrides do
  // not change during the test, so its text stays the same even after that case has written it
  // again.
  const std::string previous = sb.Dir() + "/previous.txt";
  ASSERT_EQ(sb.RunRoot({"overrides", "export", previous}).Status, 0);
  sb.Write(sb.Dir() + "/empty.txt", "");
  // The link lies in an allowed place but leads to the index, so the path has to be followed
  // before it is judged. The case with "/../" asks the same of a path to a file that does not
  // exist yet.
  fs::create_symlink(index, sb.Dir() + "/link.db");
  fs::create_directory(sb.Root() + "/archive");  // not an account folder
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;  // empty: written
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"the index",                {"overrides", "export", index}, "orvex: overrides export: " + index + " is in the state directory " + sb.Root() + "/.orvex; write it outside\n"},
      {"the index, forced",        {"overrides", "export", "--force", index}, "orvex: overrides export: " + index + " is in the state directory " + sb.Root() + "/.orvex; write it outside\n"},
      {"a link to the index",      {"overrides", "export", "--force", sb.Dir() + "/link.db"}, "orvex: overrides export: " + sb.Dir() + "/link.db is in the state directory " + sb.Root() + "/.orvex; write it outside\n"},
      {"a statement",              {"overrides", "export", sb.Root() + "/checking/jan.csv"}, "orvex: overrides export: " + sb.Root() + "/checking/jan.csv is in the account folder " + sb.Root() + "/checking, where it would be read as a statement; write it outside\n"},
      {"a new file in an account", {"overrides", "export", sb.Root() + "/checking/../checking/new.txt"}, "orvex: overrides export: " + sb.Root() + "/checking/../checking/new.txt is in the account folder " + sb.Root() + "/checking, where it would be read as a statement; write it outside\n"},
      {"someone's file",           {"overrides", "export", notes}, "orvex: overrides export: " + notes + " exists and is not an overrides export; pass --force to replace it\n"},
      {"a directory",              {"overrides", "export", sb.Dir()}, "orvex: overrides export: " + sb.Dir() + " exists and is not an overrides export; pass --force to replace it\n"},
      {"an earlier export",        {"overrides", "export", previous}, ""},
      {"an empty file",            {"overrides", "export", sb.Dir() + "/empty.txt"}, ""},
      {"a folder that is no account", {"overrides", "export", sb.Root() + "/archive/o.txt"}, ""},
      {"someone's file, forced",   {"overrides", "export", "--force", notes}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = sb.RunRoot(c.args);
    if (!c.err.empty()) {
      expectRun(got, {1, "", c.err});
    } else {
      // The path is the last argument in each case, with or without --force.
      expectRun(got, {0, "3 overrides written to " + c.args.back() + "\n", ""});
      // A replaced file must hold the export alone, with nothing left of what was there before,
      // such as the notes.
      EXPECT_EQ(testutil::ReadFile(c.args.back()), testutil::ReadFile(previous));
    }
  }
  // Several cases aimed at the index or at the statement, so both are compared once more after all
  // of them have run.
  EXPECT_EQ(testutil::ReadFile(index), old);
  EXPECT_EQ(testutil::ReadFile(sb.Root() + "/checking/jan.csv"), kStatement);
}

TEST_F(Rebuild, WrittenFilesGoThroughNoPlantedLinkAndStayPrivate) {
  mark(kMarks);
  // The links below all lead to this file. If a command opened one of them for writing, its text
  // would change, which is what the test looks at in the end.
  const std::string victim = sb.Dir() + "/victim.txt";
  sb.Write(victim, "untouched\n");
  const std::string file = sb.Dir() + "/manual.txt";
  // Every name the export used to write through, and the old rebuild's.
  fs::create_symlink(victim, file + ".tmp");
  fs::create_symlink(victim, indexPath() + ".rebuild");
  fs::create_symlink(victim, indexPath() + ".rebuild-journal");
  // A umask that takes nothing away: the modes are the program's own.
  struct openUmask {
    // The call returns the mask that was set before, which is kept for putting it back. With a
    // mask of 0, files made with default modes would be open to others, so the checks below cannot
    // pass merely because of the user's own mask.
    mode_t saved = ::umask(0);
    // The mask belongs to the whole process. The destructor restores it even when an ASSERT leaves
    // the test early, so later tests are not affected.
    ~openUmask() { ::umask(saved); }
  } open;
  expectRun(sb.RunRoot({"overrides", "export", file}),
            {0, "3 overrides written to " + file + "\n", ""});
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(sb.RunRoot({"rebuild"}).Status, 0);
  EXPECT_EQ(testutil::ReadFile(victim), "untouched\n");
  // The new index and its backup are the owner's alone too.
  EXPECT_EQ(fs::status(indexPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The prefix "index-" keeps the two links placed next to the index out of this loop, as their
  // names begin with "index.db".
  for (const auto& b : stateFiles("index-"))
    EXPECT_EQ(fs::status(sb.Root() + "/.orvex/" + b).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Each input must be refused with an exact message and without hanging or being read in full. The
// marks are not needed here; what counts is that the index is the same after all cases.
TEST_F(Rebuild, AHostileOverridesFileFailsAtOnce) {
  // Opening a named pipe for reading normally waits until someone writes to it, and nobody does
  // here. An import that did not look at the kind of file first would never return.
  const std::string fifo = sb.Dir() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string passwd = sb.Dir() + "/passwd";
  // The first line has no tab and so counts as one field; the very long second line should not
  // matter.
  sb.Write(passwd, "root:x:0:0:root:/root:/bin/bash\n" + std::string(100000, 'x') + "\n");
  // Ten fields, none of them what an export writes.
  const std::string tabs = sb.Dir() + "/tabs.tsv";
  std::string many;
  // The number of fields is right, so the first line has to fail on its contents: "b" is no date.
  // All 20000 lines are bad, but the expected output is a single message.
  for (int i = 0; i < 20000; ++i)
    many += "a\tb\tc\td\te\tf\tg\th\ti\tj\n";
  sb.Write(tabs, many);
  const std::string slugless = sb.Dir() + "/slugless.txt";
  // The leading tab leaves the first field empty while the count is still ten, so the missing
  // account is found and not a wrong number of fields.
  sb.Write(slugless, "\t2024-01-03\t-45.67\tREWE\tfood\t\tfp\tchecking/jan.csv\t0\tsha\n");
  const std::string amount = sb.Dir() + "/amount.txt";
  // Many number parsers take 1e5 for 100000; an amount has to be written in plain digits.
  sb.Write(amount, "checking\t2024-01-03\t1e5\tREWE\tfood\t\tfp\tchecking/jan.csv\t0\tsha\n");
  const std::string longLine = sb.Dir() + "/long.txt";
  sb.Write(longLine, "# comment\n" + std::string((16 << 20) + 1, 'y'));
  struct Case {
    std::string name;
    std::string file;
    std::string err;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"an endless device",   "/dev/zero", "orvex: open /dev/zero: not a regular file\n"},
      {"a named pipe",        fifo, "orvex: open " + fifo + ": not a regular file\n"},
      {"a directory",         sb.Dir(), "orvex: open " + sb.Dir() + ": not a regular file\n"},
      {"another text",        passwd, "orvex: " + passwd + " line 1: want 10 tab-separated fields, found 1\n"},
      {"ten fields of junk",  tabs, "orvex: " + tabs + " line 1: date must be YYYY-MM-DD, not \"b\"\n"},
      {"no account",          slugless, "orvex: " + slugless + " line 1: the account is empty\n"},
      {"not an amount",       amount, "orvex: " + amount + " line 1: amount must be a number such as -45.67, not \"1e5\"\n"},
      {"a line beyond 16 MiB", longLine, "orvex: " + longLine + " line 2: longer than 16 MiB\n"},
  };
  // clang-format on
  const std::string old = testutil::ReadFile(indexPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output must be exactly one error and the status 1 for each kind of input, with nothing
    // on standard output.
    expectRun(sb.RunRoot({"overrides", "import", c.file}), {1, "", c.err});
  }
  EXPECT_EQ(testutil::ReadFile(indexPath()), old);
}

}  // namespace
}  // namespace orvex::e2e
