// The commands that show before they store: check on data roots that hold one
// mistake each, import --dry-run, which must leave the index as it was, and
// ls --why, which tells rules from hands.
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/one_account.h"
#include "store/store.h"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

// The same without the decimal separator, so amounts are read with ".".
const std::string kMainTomlNoDecimal =
    std::string(kMainToml).replace(kMainToml.find(", decimal"), 15, "");

// One account, one statement and two rules that each tag a row: nothing to
// report.
class Check : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the files or the index
  // of another.
  Sandbox sb;

  // Writes files only and imports nothing. A test that needs an index has to run import itself,
  // and one that needs a different file overwrites it by writing the same path again.
  void SetUp() override {
    sb.WriteAccount("main", kMainToml);
    sb.WriteRoot("main/2024-01.csv", kStatement);
    sb.WriteRoot("rules.toml", kRules);
  }
};

// Searches from the start again after each replacement until no placeholder is left, so a text may
// hold several. The root must not contain "{root}" itself, or the loop would not end.
std::string replaceRoot(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;)
    text.replace(at, 6, root);
  return text;
}

// The expected values are the exit status, the standard output and the standard error, in that
// order. With nothing to report the summary is the only line; the tests below expect a blank line
// before it once there are problems.
TEST_F(Check, CleanRootHasNothingToReport) {
  expectRun(sb.RunRoot({"check"}),
            {0, "1 account, 1 statement, 2 rules checked: 0 errors, 0 warnings\n", ""});
}

// Each case starts from the same clean root in a sandbox of its own and lays its one mistake over
// it. The whole output is compared, so a case also fails when its mistake sets off a message that
// is not listed.
TEST_F(Check, EachMistakeOnItsLine) {
  // A case lists only what differs from the clean root. The exit status and the standard error are
  // not listed, because the loop derives them from the summary.
  struct Case {
    std::string name;
    // A path that the clean root also has replaces that file. The misspelt delimiter case replaces
    // the statement too: its key is ignored, so the rows are written with commas and the amounts
    // quoted, and the unknown key stays the only problem.
    std::map<std::string, std::string> files;  // under the data root; "{root}" is replaced
    std::string link;                          // a symbolic link to main/ of this name
    // Empty writes no configuration file.
    std::string userConfig;
    // Some mistakes bring follow-on lines. Where the only statement or its account cannot be read,
    // the rules have no rows to try, so both base rules warn as well; a second statement that
    // fails leaves them the rows of the first. In the balance cases the amount is added to the
    // last balance given: 90.00 - 20.00 = 70.00 against 75.00, and 900 - 200 = 700 against 650,
    // where the -50 row without a balance is not counted.
    std::string problems;  // the lines before the summary
    // Without its line end. Its wording must keep the form "...: N errors, M warnings", since the
    // loop cuts the count out of it.
    std::string summary;
  };
  const std::string rulesPlus = std::string(kRules) + "\n[[rule]]\n";
  // clang-format off
  const Case cases[] = {
      {"a misspelt key", {{"main/account.toml", "currency = \"EUR\"\nparser = \"csv\"\n[csv]\ndelimeter = \";\"\nskip_rows = 1\ndate = { col = 0, layout = \"02.01.2006\" }\ndescription = { col = 1 }\namount = { col = 2, decimal = \",\" }\n"},
                          {"main/2024-01.csv", "Date,Text,Amount\n02.01.2024,REWE CITY,\"-12,50\"\n03.01.2024,RENT JANUARY,\"-800,00\"\n"}}, "", "",
       "error: main/account.toml line 4: unknown key \"delimeter\" in [csv]; did you mean \"delimiter\"?\n", "1 account, 1 statement, 2 rules checked: 1 error, 0 warnings"},
      {"a top-level key without a near field", {{"main/account.toml", std::string("colour = \"red\"\n") + std::string(kMainToml)}}, "", "",
       "error: main/account.toml line 1: unknown key \"colour\"; it is ignored; remove it\n", "1 account, 1 statement, 2 rules checked: 1 error, 0 warnings"},
      {"[[rules]] for [[rule]]", {{"rules.toml", std::string(kRules) + "\n[[rules]]\nmatch = \"*LIDL*\"\ntag = \"food\"\n"}}, "", "",
       "error: rules.toml line 9: unknown table \"rules\"; did you mean \"rule\"?\n", "1 account, 1 statement, 2 rules checked: 1 error, 0 warnings"},
      {"a misspelt key in a rule", {{"rules.toml", rulesPlus + "match = \"*LIDL*\"\ntags = \"food\"\ntransfer = true\n"}}, "", "",
       "error: rules.toml line 11: unknown key \"tags\" in [rule]; did you mean \"tag\"?\n"
       "warning: rules.toml line 9: rule 3 (\"*LIDL*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 1 statement, 3 rules checked: 1 error, 1 warning"},
      {"a rule that matches nothing", {{"rules.toml", rulesPlus + "match = \"*LIDL*\"\ntag = \"food\"\n"}}, "", "",
       "warning: rules.toml line 9: rule 3 (\"*LIDL*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 1 statement, 3 rules checked: 0 errors, 1 warning"},
      {"a shadowed rule", {{"rules.toml", rulesPlus + "match = \"REWE CITY\"\ntag = \"city\"\n"}}, "", "",
       "warning: rules.toml line 9: rule 3 (\"REWE CITY\") never applies: every transaction it matches is taken first by rule 1 (\"*REWE*\"); move it above that rule or narrow that rule\n", "1 account, 1 statement, 3 rules checked: 0 errors, 1 warning"},
      {"a pattern meant as a substring", {{"rules.toml", "[[rule]]\nmatch = \"REWE\"\ntag = \"food\"\n\n[[rule]]\nmatch = \"RENT*\"\ntag = \"rent\"\n"}}, "", "",
       "warning: rules.toml line 1: rule 1 (\"REWE\") matches no transaction: without * or ? a pattern matches only a description that is exactly that text; write \"*REWE*\" to match it anywhere\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"a pattern with a doubled and a trailing space", {{"rules.toml", "[[rule]]\nmatch = \"REWE  CITY \"\ntag = \"food\"\n\n[[rule]]\nmatch = \"RENT*\"\ntag = \"rent\"\n"}}, "", "",
       "warning: rules.toml line 1: rule 1 (\"REWE  CITY \"): pattern \"REWE  CITY \" has white space that no text has (texts are trimmed and their runs of white space read as one space); write \"REWE CITY\"\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"a regular expression", {{"rules.toml", rulesPlus + "match = \"*REWE*|*EDEKA*\"\ntag = \"food\"\n"}}, "", "",
       "error: rules.toml line 9: rule 3 (\"*REWE*|*EDEKA*\"): pattern \"*REWE*|*EDEKA*\" looks like a regular expression, but patterns know only * and ? and match the whole text; write one rule per alternative\n", "1 account, 1 statement, 3 rules checked: 1 error, 0 warnings"},
      {"an unknown account slug", {{"rules.toml", rulesPlus + "match = \"*\"\naccount = \"mian\"\ntag = \"other\"\n"}}, "", "",
       "error: rules.toml line 11: rule 3 (\"*\") is restricted to account \"mian\", which does not exist; did you mean \"main\"?\n", "1 account, 1 statement, 3 rules checked: 1 error, 0 warnings"},
      {"statements without account.toml", {{"old/2023-12.csv", "x\n"}, {"old/notes.txt", "x\n"}}, "", "",
       "warning: old/: no account.toml, so its statement-like file (2023-12.csv) is not imported; add an account.toml to make it an account\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"an include pattern matching no file", {{"main/account.toml", std::string("include = [\"*.csv\", \"*.ofx\"]\n") + std::string(kMainToml)}}, "", "",
       "warning: main/account.toml line 1: include pattern \"*.ofx\" matches no file in main/; patterns cover the whole file name, letter case ignored\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"a linked account folder", {}, "linked", "",
       "warning: linked: a symbolic link to an account folder, which is skipped; move the folder itself into the data root\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"a statement that does not parse", {{"main/2024-02.csv", "Date;Text;Amount\n01.02.2024;REWE CITY;abc\n"}}, "", "",
       "error: main/2024-02.csv: row 2: cannot parse amount \"abc\"\n", "1 account, 2 statements, 2 rules checked: 1 error, 0 warnings"},
      {"the wrong decimal separator", {{"main/account.toml", kMainTomlNoDecimal}}, "", "",
       "warning: main/2024-01.csv: 2 amounts look misread with decimal \".\", first \"-12,50\" at row 2; set decimal = \",\" on the amount column\n", "1 account, 1 statement, 2 rules checked: 0 errors, 1 warning"},
      {"a header that skip_rows should skip", {{"main/2024-01.csv", "Exported 2024-01-31\n" + std::string(kStatement)}}, "", "",
       "error: main/2024-01.csv: row 2: date \"Date\" does not match layout \"02.01.2006\"; check skip_rows (records are counted, blank lines are not)\n"
       "warning: main/2024-01.csv row 2: row 2 comes before the first transaction (\"Date\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]\n"
       "warning: rules.toml line 1: rule 1 (\"*REWE*\") matches no stored or parsed transaction; check its patterns\n"
       "warning: rules.toml line 5: rule 2 (\"RENT*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 1 statement, 2 rules checked: 1 error, 3 warnings"},
      {"skip_rows skipping a transaction", {{"main/2024-01.csv", "02.01.2024;REWE CITY;-12,50\n03.01.2024;RENT JANUARY;-800,00\n"}}, "", "",
       "warning: main/2024-01.csv: skip_rows = 1 skips row 1, which holds a date of layout \"02.01.2006\"; set skip_rows = 0 in [csv] if it is a transaction\n"
       "warning: rules.toml line 1: rule 1 (\"*REWE*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 1 statement, 2 rules checked: 0 errors, 2 warnings"},
      {"a balance chain break", {{"rev/account.toml", "currency = \"EUR\"\nparser = \"revolut\"\n"},
                                 {"rev/2024.csv", "Type,Completed Date,Description,Amount,Fee,Currency,State,Balance\nCARD,2024-02-01 09:00:00,REWE MARKT,-10.00,0.00,EUR,COMPLETED,90.00\nCARD,2024-02-02 09:00:00,RENT FEB,-20.00,0.00,EUR,COMPLETED,75.00\n"}}, "", "",
       "warning: rev/2024.csv: balance chain breaks at 2024-02-02 \"RENT FEB\": statement says 75.00, previous balance plus amount is 70.00\n", "2 accounts, 2 statements, 2 rules checked: 0 errors, 1 warning"},
      {"a break after a row without a balance, in whole units", {{"yen/account.toml", "currency = \"JPY\"\nminor_digits = 0\nparser = \"csv\"\n[csv]\nskip_rows = 1\ndate = { col = 0, layout = \"2006-01-02\" }\ndescription = { col = 1 }\namount = { col = 2 }\nbalance = { col = 3 }\n"},
                                 {"yen/2024.csv", "Date,Text,Amount,Balance\n2024-02-01,SHOP,-100,900\n2024-02-02,PENDING,-50,\n2024-02-03,RENT,-200,650\n"}}, "", "",
       "warning: yen/2024.csv: balance chain breaks at 2024-02-03 \"RENT\": statement says 650, previous balance plus amount is 700\n", "2 accounts, 2 statements, 2 rules checked: 0 errors, 1 warning"},
      {"a broken account.toml", {{"main/account.toml", "parser = \"csv\"\n"}}, "", "",
       "error: {root}/main/account.toml: currency is required\n"
       "warning: rules.toml line 1: rule 1 (\"*REWE*\") matches no stored or parsed transaction; check its patterns\n"
       "warning: rules.toml line 5: rule 2 (\"RENT*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 0 statements, 2 rules checked: 1 error, 2 warnings"},
      {"the user configuration file", {}, "", "root = \"/somewhere\"\nrot = \"/else\"\n",
       "error: {xdg}/orvex/config.toml line 2: unknown key \"rot\"; did you mean \"root\"?\n", "1 account, 1 statement, 2 rules checked: 1 error, 0 warnings"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, which otherwise would show only the shared line
    // in the loop.
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so files of one case cannot reach the next. The fixture's own
    // sandbox stays unused in this test.
    Sandbox box;
    box.WriteAccount("main", kMainToml);
    box.WriteRoot("main/2024-01.csv", kStatement);
    box.WriteRoot("rules.toml", kRules);
    // Comes after the three base files, because a case replaces one of them by writing to the same
    // path.
    for (const auto& [rel, content] : c.files)
      box.WriteRoot(rel, replaceRoot(content, box.Root()));
    if (!c.link.empty())
      fs::create_directory_symlink(box.Root() + "/main", box.Root() + "/" + c.link);
    if (!c.userConfig.empty())
      box.WriteUserConfig(c.userConfig);
    // The messages hold absolute paths that are known only once the sandbox exists, hence the
    // placeholders in the table.
    std::string problems = replaceRoot(c.problems, box.Root());
    // Replaces the first occurrence only, which is enough for one path per case.
    if (auto at = problems.find("{xdg}"); at != std::string::npos)
      problems.replace(at, 5, box.XDG());
    // The summary's error count is the failure's.
    const std::string errors = c.summary.substr(c.summary.find(": ") + 2);
    // From "1 account, 1 statement, 2 rules checked: 1 error, 0 warnings" the part after the colon
    // is "1 error, 0 warnings", and up to its comma "1 error". That gives exit status 1 and
    // "orvex: check found 1 error"; with "0 errors" the status is 0 and standard error stays
    // empty, however many warnings there are.
    const std::string failure = errors.substr(0, errors.find(','));
    const bool failed = failure != "0 errors";
    expectRun(box.RunRoot({"check"}), {failed ? 1 : 0, problems + "\n" + c.summary + "\n",
                                       failed ? "orvex: check found " + failure + "\n" : ""});
    // No case imports, so a state folder here could only come from check.
    EXPECT_FALSE(fs::exists(box.Root() + "/.orvex")) << "check created the state folder";
  }
}

// The rules are tried on what the index holds too: a rule for rows of an
// account folder that is gone still applies to them.
TEST_F(Check, StoredRowsCountForTheRules) {
  // The second account has the same format as main and a row that neither base rule matches.
  sb.WriteAccount("old", kMainToml);
  sb.WriteRoot("old/2023.csv", "Date;Text;Amount\n02.12.2023;LIDL;-3,00\n");
  // The import has to run before the folder is removed and the rule added: from then on the LIDL
  // row exists in the index alone.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  fs::remove_all(sb.Root() + "/old");
  // The pattern has no wildcard and equals the whole description of the stored row. If check tried
  // the rules on the parsed statements alone, it would warn that rule 3 matches nothing.
  sb.WriteRoot("rules.toml",
               std::string(kRules) + "\n[[rule]]\nmatch = \"LIDL\"\ntag = \"food\"\n");
  const std::string index = sb.Root() + "/.orvex/index.db";
  // Taken after the import and before check, so the comparison at the end covers check alone.
  const std::string before = testutil::ReadFile(index);
  // The index still holds the folder's rows: a renamed or removed folder.
  expectRun(sb.RunRoot({"check"}),
            {0,
             "warning: old: statements do not reconcile (its folder is gone): orvex reconcile\n"
             "\n1 account, 1 statement, 3 rules checked: 0 errors, 1 warning\n",
             ""});
  // Reading the stored rows must not write to the index, not even to bring the row's tag up to
  // date with the new rule.
  EXPECT_EQ(testutil::ReadFile(index), before);
}

// Runs the commands started while it lives on one CPU, as a machine with
// one would: check then reads the index after the statements instead of
// beside them.
class oneCPU {
 public:
  // Keeps the current mask for the destructor, then narrows it to one CPU. The mask belongs to the
  // calling thread and is inherited by the processes it starts, which is how it reaches the
  // command under test.
  oneCPU() {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    // A local cpu_set_t starts with undefined bits, so it is cleared before one is set.
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      // Takes the first CPU of the saved mask instead of CPU 0, which may not be open to this
      // process, as in a container. With CPUs 2 and 3 allowed, it picks 2.
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // Gives the thread its former mask back, so that later cases and tests run on all the CPUs they
  // had.
  ~oneCPU() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  // Not copyable: the destructor of a copy would restore the mask while the first object still
  // counts on it.
  oneCPU(const oneCPU&) = delete;
  oneCPU& operator=(const oneCPU&) = delete;

 private:
  // The mask as it was at construction.
  cpu_set_t saved_;
};

// The stored rows come after the parsed ones, whether the index is read
// beside the statements or after them: the rule that takes a row first in
// the statements is the one named, and an index that cannot be read matters
// only while some rule has tagged no parsed row.
TEST_F(Check, StoredRowsAfterTheParsedOnes) {
  // Every case expects exit status 0, since its problems are warnings at most.
  struct Case {
    std::string name;
    // Becomes the description of a single row. "LIDL CITY" is chosen so that rules can meet it by
    // its start or by its end, and "*CITY" also meets the parsed "REWE CITY".
    std::string stored;  // a row of an account folder since removed; empty: none
    // The two cases that set it differ in the rules alone. With only the base rules each one tags
    // a parsed row, so the index is not needed and nothing is said; the added "LIDL*" finds no
    // parsed row, so the unreadable index gets a warning of its own before the rule's.
    bool brokenIndex;    // the index holds no database
    std::string rules;   // after kRules
    // "*CITY" after "LIDL*" loses "REWE CITY" to rule 1 and "LIDL CITY" to rule 3, and the warning
    // names rule 1 because parsed rows come first. Without "LIDL*" it takes the stored row itself
    // and gets no warning.
    std::string problems;
    std::string summary;
  };
  // clang-format off
  const Case cases[] = {
      {"shadowed in the index only", "LIDL CITY", false, "[[rule]]\nmatch = \"LIDL*\"\ntag = \"food\"\n[[rule]]\nmatch = \"LI*\"\ntag = \"x\"\n",
       "warning: old: statements do not reconcile (its folder is gone): orvex reconcile\n"
       "warning: rules.toml line 12: rule 4 (\"LI*\") never applies: every transaction it matches is taken first by rule 3 (\"LIDL*\"); move it above that rule or narrow that rule\n", "1 account, 1 statement, 4 rules checked: 0 errors, 2 warnings"},
      {"shadowed in both, the statements' first", "LIDL CITY", false, "[[rule]]\nmatch = \"LIDL*\"\ntag = \"food\"\n[[rule]]\nmatch = \"*CITY\"\ntag = \"x\"\n",
       "warning: old: statements do not reconcile (its folder is gone): orvex reconcile\n"
       "warning: rules.toml line 12: rule 4 (\"*CITY\") never applies: every transaction it matches is taken first by rule 1 (\"*REWE*\"); move it above that rule or narrow that rule\n", "1 account, 1 statement, 4 rules checked: 0 errors, 2 warnings"},
      {"a rule that tags in the index only", "LIDL CITY", false, "[[rule]]\nmatch = \"*CITY\"\ntag = \"x\"\n",
       "warning: old: statements do not reconcile (its folder is gone): orvex reconcile\n", "1 account, 1 statement, 3 rules checked: 0 errors, 1 warning"},
      {"an index that cannot be read", "", true, "[[rule]]\nmatch = \"LIDL*\"\ntag = \"food\"\n",
       "warning: .orvex/index.db: cannot be read (query transactions: {root}/.orvex/index.db: file is not a database), so the rules were tried on the statements only\n"
       "warning: rules.toml line 9: rule 3 (\"LIDL*\") matches no stored or parsed transaction; check its patterns\n", "1 account, 1 statement, 3 rules checked: 0 errors, 2 warnings"},
      {"an index that cannot be read, not needed", "", true, "",
       "", "1 account, 1 statement, 2 rules checked: 0 errors, 0 warnings"},
  };
  // clang-format on
  for (const bool one : {false, true}) {
    // The table runs twice, free and on one CPU, against the same expected output, so the order of
    // reading must not show in the result.
    for (const Case& c : cases) {
      // The suffix tells which of the two runs failed.
      SCOPED_TRACE(c.name + (one ? ", on one CPU" : ""));
      Sandbox box;
      // The index holds the removed account's row alone.
      if (!c.stored.empty()) {
        box.WriteAccount("old", kMainToml);
        box.WriteRoot("old/2023.csv", "Date;Text;Amount\n02.12.2023;" + c.stored + ";-3,00\n");
        // At this point the sandbox has neither the main account nor rules.toml, so the index gets
        // this one row, without a tag from any rule.
        ASSERT_EQ(box.RunRoot({"import"}).Status, 0);
        // From here on check can know the row from the index only, which also explains the warning
        // about the missing folder.
        fs::remove_all(box.Root() + "/old");
      }
      // Written after the import, so the rows of main reach the rules by parsing and are not
      // stored as well.
      box.WriteAccount("main", kMainToml);
      box.WriteRoot("main/2024-01.csv", kStatement);
      // The two cases that do this have no stored row, so no import has made a real index that
      // this would overwrite.
      if (c.brokenIndex)
        box.WriteRoot(".orvex/index.db", "no database, only text long enough for a header\n");
      box.WriteRoot("rules.toml", std::string(kRules) + "\n" + c.rules);
      // Created late, so the import above is not pinned, and destroyed at the end of the pass,
      // after check has run. It stays empty in the unpinned pass.
      std::optional<oneCPU> pinned;
      if (one)
        pinned.emplace();
      const std::string problems = replaceRoot(c.problems, box.Root());
      // The blank line between problems and summary is there only when there are problems.
      expectRun(box.RunRoot({"check"}),
                {0, (problems.empty() ? "" : problems + "\n") + c.summary + "\n", ""});
    }
  }
}

TEST_F(Check, RootThatDoesNotExist) {
  // A path inside the sandbox that nothing creates. It is passed through Run with an explicit
  // --root, since RunRoot is what the other tests use for the existing root.
  const std::string missing = sb.Root() + "/nope";
  expectRun(sb.Run({"--root", missing, "check"}),
            {1, "",
             "orvex: data root " + missing + " is not readable: stat " + missing +
                 ": No such file or directory; create it with mkdir -p " + missing +
                 " and put one folder per account in it, or see where orvex looks with orvex "
                 "config\n"});
}

// The content together with the modification time. A command that wrote the same bytes again would
// pass a comparison of the content but change the time.
struct FileState {
  std::string bytes;
  struct timespec mtime {};
};

// Uses EXPECT_EQ because GoogleTest's ASSERT macros return without a value and so do not compile
// in a function that returns one. If stat fails, the test is marked as failed and goes on with a
// zero time.
FileState state(const std::string& path) {
  FileState s{testutil::ReadFile(path)};
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  s.mtime = st.st_mtim;
  return s;
}

// Runs the dry run twice, first with no index at all and then over an existing one with new files,
// a broken file and changed rules, and checks that the report is complete while the disk stays as
// it was.
TEST_F(Check, DryRunStoresNothing) {
  const std::string index = sb.Root() + "/.orvex/index.db";
  // Without an index: none is created, not even the state folder.
  expectRun(sb.RunRoot({"import", "--dry-run"}),
            {0,
             "main/2024-01.csv  2 new  0 duplicate  (2 parsed)\n"
             "\n"
             "DATE        ACCOUNT  AMOUNT   CUR  TAG   T  DESCRIPTION\n"
             "2024-01-03  main     -800.00  EUR  rent     RENT JANUARY\n"
             "2024-01-02  main     -12.50   EUR  food     REWE CITY\n"
             "\n2 new, 0 duplicate, 2 parsed; 0 rows retagged\n"
             "dry run: the index was not changed\n",
             ""});
  // Must be checked before the real import below, which creates the folder.
  EXPECT_FALSE(fs::exists(sb.Root() + "/.orvex"));

  // A real import of the two base rows, against which the second dry run is measured.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  // The reference state, taken before any of the new files is written.
  const FileState before = state(index);
  // The amount "x" is in row 4, counting the header as row 1. It fails the whole file: its two
  // good rows appear neither as new nor as duplicate in the expected output.
  sb.WriteRoot("main/2024-02.csv",
               "Date;Text;Amount\n03.01.2024;RENT JANUARY;-800,00\n"
               "01.02.2024;TRANSFER TO SAVINGS;-100,00\n01.02.2024;RENT FEBRUARY;x\n");
  // The one new file that parses. Its row is marked by the new transfer rule and has no
  // counterpart, hence one transfer without another side, where the index had none before.
  sb.WriteRoot("main/2024-03.csv", "Date;Text;Amount\n01.03.2024;TRANSFER TO SAVINGS;-100,00\n");
  // A new rule before the old ones retags a stored row.
  sb.WriteRoot("rules.toml",
               "[[rule]]\nmatch = \"TRANSFER*\"\ntransfer = true\n"
               "[[rule]]\nmatch = \"*CITY\"\ntag = \"city\"\n" +
                   std::string(kRules));
  expectRun(sb.RunRoot({"import", "--dry-run"}),
            {1,
             "main/2024-03.csv  1 new  0 duplicate  (1 parsed)\n"
             "\n"
             "DATE        ACCOUNT  AMOUNT   CUR  TAG  T  DESCRIPTION\n"
             "2024-03-01  main     -100.00  EUR       T  TRANSFER TO SAVINGS\n"
             "\n1 new, 0 duplicate, 1 parsed; 1 row retagged\n"
             "1 marked transfer has no other side (1 more than before): orvex transfers\n"
             "dry run: the index was not changed\n",
             // The rules changed, so every row got its result again: rule 3
             // takes none of them.
             "warning: rules.toml line 7: rule 3 (\"*REWE*\") never applies: every transaction it "
             "matches is taken first by rule 2 (\"*CITY\"); move it above that rule or narrow "
             "that rule; run orvex check for details\n"
             "error: main/2024-02.csv: row 4: cannot parse amount \"x\"\n"
             "orvex: 1 of 3 files failed\n"});
  // Read before ls runs, so a difference can only come from the dry run.
  const FileState after = state(index);
  EXPECT_EQ(after.bytes, before.bytes);
  // Seconds and nanoseconds are compared one by one, because timespec has no equality operator.
  // The nanoseconds matter: the import and the dry run can fall into the same second.
  EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
  EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
  // Nothing of the dry run stayed: the listing is the first import's.
  expectRun(sb.RunRoot({"ls"}), {0,
                                 "DATE        ACCOUNT  AMOUNT   CUR  TAG   T  DESCRIPTION\n"
                                 "2024-01-03  main     -800.00  EUR  rent     RENT JANUARY\n"
                                 "2024-01-02  main     -12.50   EUR  food     REWE CITY\n"
                                 "\n2 transactions\n",
                                 ""});
}

// Gives each row another mix of origins for its tag and its transfer mark, by rule, by hand or
// neither, then changes one rule without importing again, so that every wording of the WHY column
// appears in one listing.
TEST_F(Check, WhySaysRuleOrHand) {
  // These four rows and the two of the base statement make the six in the listing.
  sb.WriteRoot("main/2024-02.csv",
               "Date;Text;Amount\n01.02.2024;TRANSFER TO SAVINGS;-100,00\n"
               "02.02.2024;REWE MARKT;-5,00\n03.02.2024;KIOSK;-2,00\n04.02.2024;CINEMA;-9,00\n");
  // Rule 3 sets the transfer mark and no tag, so a row can have its mark from a rule and its tag
  // by hand.
  sb.WriteRoot("rules.toml",
               std::string(kRules) + "\n[[rule]]\nmatch = \"TRANSFER*\"\ntransfer = true\n");
  // Has to come before the edits by hand, which work on stored rows.
  ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
  {
    // The test writes to the index directly through the store. The block ends the life of the
    // handle before the command opens the same file.
    auto db = store::Open(sb.Root() + "/.orvex/index.db");
    ASSERT_TRUE(db) << db.error().message;
    auto rows = db->Transactions({});
    ASSERT_TRUE(rows);
    // The setters take a row's ID, which the import assigned, so the rows are found by their
    // descriptions.
    for (const auto& t : *rows) {
      if (t.Description == "REWE MARKT") {
        // Only the mark is set by hand. The tag food still comes from rule 1, so the listing names
        // both origins.
        ASSERT_TRUE(db->SetManualTransfer(t.ID, true));
      } else if (t.Description == "TRANSFER TO SAVINGS") {
        // The reverse: the tag is set by hand and the mark stays with rule 3.
        ASSERT_TRUE(db->SetManualTag(t.ID, "savings"));
      } else if (t.Description == "KIOSK") {
        ASSERT_TRUE(db->SetManualTag(t.ID, "snacks"));
        // Setting the mark to false is a decision by hand too. The T column stays empty, but both
        // values are now by hand, so WHY says "by hand" and not "tag by hand" as for CINEMA.
        ASSERT_TRUE(db->SetManualTransfer(t.ID, false));
      } else if (t.Description == "CINEMA") {
        // No rule matches this row and its mark is left alone, so only the tag has an origin to
        // name.
        ASSERT_TRUE(db->SetManualTag(t.ID, "fun"));
      }
    }
    // Closed explicitly so that a failure to close is reported here and not as a puzzling listing
    // later.
    ASSERT_TRUE(db->Close());
  }
  // A rule that changed since the import: the stored rule tag is stale.
  sb.WriteRoot("rules.toml",
               std::string(kRules).replace(std::string(kRules).find("rent\""), 5, "home\"") +
                   "\n[[rule]]\nmatch = \"TRANSFER*\"\ntransfer = true\n");
  // The lower-case search finds the tag of rule 2 and not its pattern "RENT*", so the rule now
  // says home while the stored row still has rent. That row is told to run orvex retag; rules 1
  // and 3 still give what is stored and are named as usual. "REWE CITY", untouched by hand, shows
  // the plain rule wording.
  expectRun(sb.RunRoot({"ls", "--why"}),
            {0,
             "DATE        ACCOUNT  AMOUNT   CUR  TAG      T  WHY                                   "
             "                     DESCRIPTION\n"
             "2024-02-04  main     -9.00    EUR  fun         tag by hand                           "
             "                     CINEMA\n"
             "2024-02-03  main     -2.00    EUR  snacks      by hand                               "
             "                     KIOSK\n"
             "2024-02-02  main     -5.00    EUR  food     T  rule 1 \"*REWE*\"; T by hand          "
             "                       REWE MARKT\n"
             "2024-02-01  main     -100.00  EUR  savings  T  tag by hand; T: rule 3 \"TRANSFER*\"  "
             "                       TRANSFER TO SAVINGS\n"
             "2024-01-03  main     -800.00  EUR  rent        rules.toml changed since the last "
             "import: run orvex retag  RENT JANUARY\n"
             "2024-01-02  main     -12.50   EUR  food        rule 1 \"*REWE*\"                     "
             "                       REWE CITY\n"
             "\n6 transactions\n",
             ""});
}

}  // namespace
}  // namespace orvex::e2e
