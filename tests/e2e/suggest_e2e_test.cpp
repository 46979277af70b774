// suggest on a small data root tagged partly by hand: what it proposes and
// how, that it writes nothing until told to, and that what it appends is a
// rules.toml that loads, applies and passes check without a new warning.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "store/store.h"

namespace orvex::e2e {
namespace {

// The delimiter, the one skipped row and the decimal comma have to agree with kStatement below:
// its header line is dropped, and "-12,50" reads as minus twelve and a half euros. The layout puts
// the day first, so 02.01.2024 is 2 January.
constexpr std::string_view kCardToml = R"(currency = "EUR"
parser = "csv"
[csv]
delimiter = ";"
skip_rows = 1
date = { col = 0, layout = "02.01.2006" }
description = { col = 1 }
amount = { col = 2, decimal = "," }
)";

// Thirteen rows with strictly rising dates, so reading them oldest first gives them in this order,
// which SetUp relies on to hand out tags by position. The second row is in lower case on purpose:
// it must still count among the three rows that agree with "* SPAR *".
constexpr std::string_view kStatement =
    "Date;Text;Amount\n"
    "02.01.2024;POS SPAR LJUBLJANA 02.01 XXXX1234;-12,50\n"
    "05.01.2024;pos spar maribor 05.01 xxxx1234;-20,10\n"
    "09.01.2024;POS SPAR CELJE 09.01 XXXX1234;-8,00\n"
    "12.01.2024;POS SPAR KOPER 12.01 XXXX1234;-9,90\n"
    "14.01.2024;POS SPAR LJUBLJANA 14.01 XXXX1234;-31,00\n"
    "15.01.2024;POS PETROL LJUBLJANA 15.01 XXXX1234;-60,00\n"
    "16.01.2024;POS PETROL MARIBOR 16.01 XXXX1234;-55,00\n"
    "17.01.2024;POS PETROL CELJE 17.01 XXXX1234;-58,00\n"
    "18.01.2024;POS PETROL KOPER 18.01 XXXX1234;-61,00\n"
    "20.01.2024;POS KIOSK LJUBLJANA 20.01 XXXX1234;-3,00\n"
    "21.01.2024;POS KIOSK MARIBOR 21.01 XXXX1234;-4,00\n"
    "22.01.2024;POS KIOSK CELJE 22.01 XXXX1234;-2,50\n"
    "25.01.2024;RENT JANUARY;-800,00\n";

// The leading comment line lets the accept test see that text written by hand survives an append.
// The rule itself tags the rent row, which therefore needs no manual tag.
constexpr std::string_view kRules = "# mine\n[[rule]]\nmatch = \"RENT*\"\ntag = \"rent\"\n";

class Suggest : public ::testing::Test {
 protected:
  Sandbox sb;

  // The import has to come first, because it builds the index whose rows are then tagged by ID.
  void SetUp() override {
    sb.WriteAccount("card", kCardToml);
    sb.WriteRoot("card/2024-01.csv", kStatement);
    sb.WriteRoot("rules.toml", kRules);
    ASSERT_EQ(sb.RunRoot({"import"}).Status, 0);
    // SPAR and PETROL tagged by hand in three towns each; the kiosk once
    // as news and once as snacks.
    auto db = store::Open(sb.Root() + "/.orvex/index.db");
    ASSERT_TRUE(db.has_value());
    auto rows = db->Transactions({.OldestFirst = true});
    ASSERT_TRUE(rows.has_value());
    // One entry per statement row, oldest first; an empty string leaves the row without a manual
    // tag. Rows 0 to 2 are groceries, which leaves SPAR rows 3 and 4 for a rule to tag; rows 5 to
    // 7 are fuel, which leaves row 8.
    const std::vector<std::string> tags = {"groceries", "groceries", "groceries", "", "",
                                           "fuel",      "fuel",      "fuel",      "", "news",
                                           "snacks",    "",          ""};
    // Guards the indexing below: a row added to kStatement needs an entry in tags as well.
    ASSERT_EQ(rows->size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (!tags[i].empty()) {
        ASSERT_TRUE(db->SetManualTag((*rows)[i].ID, tags[i]).has_value());
      }
    }
    // Closed before any test reads the index file's bytes or runs another command on it.
    ASSERT_TRUE(db->Close().has_value());
  }

  // Returns the raw bytes of the file, so that comparing two readings shows any change to it, not
  // just changed tags.
  std::string Index() const { return testutil::ReadFile(sb.Root() + "/.orvex/index.db"); }
  std::string RulesFile() const { return testutil::ReadFile(sb.Root() + "/rules.toml"); }
};

// Apart from the rules and blank lines, everything is a # comment, so the text is itself valid
// TOML. The kiosk rows yield no proposal, as their two tags disagree.
constexpr std::string_view kProposals =
    "# 1: would tag 2 untagged rows; agrees with 3 tagged rows, contradicts 0\n"
    "# e.g. \"POS SPAR KOPER 12.01 XXXX1234\", \"POS SPAR LJUBLJANA 14.01 XXXX1234\", "
    "\"POS SPAR LJUBLJANA 02.01 XXXX1234\"\n"
    "[[rule]]\n"
    "match = \"* SPAR *\"\n"
    "tag = \"groceries\"\n"
    "\n"
    "# 2: would tag 1 untagged row; agrees with 3 tagged rows, contradicts 0\n"
    "# e.g. \"POS PETROL KOPER 18.01 XXXX1234\", \"POS PETROL LJUBLJANA 15.01 XXXX1234\", "
    "\"POS PETROL MARIBOR 16.01 XXXX1234\"\n"
    "[[rule]]\n"
    "match = \"* PETROL *\"\n"
    "tag = \"fuel\"\n"
    "\n"
    "# 2 proposals: orvex suggest --accept all (or --accept 1,2,...) appends them to rules.toml\n";

// Both files are read before the first run and compared after the last, so one comparison covers
// all four runs.
TEST_F(Suggest, ProposesAndWritesNothing) {
  const std::string index = Index();
  const std::string rules = RulesFile();
  expectRun(sb.RunRoot({"suggest"}), {0, std::string(kProposals), ""});
  expectRun(
      sb.RunRoot({"suggest", "--format", "json"}),
      {0,
       "[\n"
       "{\"rule\":{\"match\":\"* SPAR *\",\"tag\":\"groceries\"},\"agree\":3,\"contradict\":0,"
       "\"would_tag\":2,\"examples\":[\"POS SPAR KOPER 12.01 XXXX1234\",\"POS SPAR LJUBLJANA "
       "14.01 XXXX1234\",\"POS SPAR LJUBLJANA 02.01 XXXX1234\"]},\n"
       "{\"rule\":{\"match\":\"* PETROL *\",\"tag\":\"fuel\"},\"agree\":3,\"contradict\":0,"
       "\"would_tag\":1,\"examples\":[\"POS PETROL KOPER 18.01 XXXX1234\",\"POS PETROL "
       "LJUBLJANA 15.01 XXXX1234\",\"POS PETROL MARIBOR 16.01 XXXX1234\"]}\n"
       "]\n",
       ""});
  // Four rows agree once the minimum allows it, and none disagree.
  expectRun(sb.RunRoot({"suggest", "--min-rows", "4", "--format", "json"}), {0, "[]\n", ""});
  // Each proposal has three agreeing rows, so a minimum of 4 drops both. The text format then
  // still prints a comment line, where JSON gives an empty array.
  expectRun(sb.RunRoot({"suggest", "--min-rows", "4"}), {0, "# no rules to propose\n", ""});
  EXPECT_EQ(Index(), index);
  EXPECT_EQ(RulesFile(), rules);
}

TEST_F(Suggest, AcceptingAppendsAppliesAndChecksClean) {
  // Has to run before anything is accepted, since the rule count it reports is compared further
  // down with the count after both appends.
  const Outcome before = sb.RunRoot({"check"});
  // Proposal 2 is PETROL. The 4 matches all its rows: three tagged by hand plus KOPER.
  expectRun(sb.RunRoot({"suggest", "--accept", "2"}),
            {0, "1 rule appended to " + sb.Root() + "/rules.toml\n4 transactions retagged\n", ""});
  // The old content must remain byte for byte at the front, with a blank line before the new
  // block. The 3 is the proposal's count of agreeing rows.
  EXPECT_EQ(RulesFile(), std::string(kRules) +
                             "\n# learned by orvex suggest from 3 tagged rows\n"
                             "[[rule]]\nmatch = \"* PETROL *\"\ntag = \"fuel\"\n");
  // What is left is the other proposal, numbered 1 now.
  expectRun(sb.RunRoot({"suggest", "--accept", "all"}),
            {0, "1 rule appended to " + sb.Root() + "/rules.toml\n5 transactions retagged\n", ""});
  expectRun(before, {0, "1 account, 1 statement, 1 rule checked: 0 errors, 0 warnings\n", ""});
  // One rule from kRules plus the two appended makes 3.
  expectRun(sb.RunRoot({"check"}),
            {0, "1 account, 1 statement, 3 rules checked: 0 errors, 0 warnings\n", ""});
  const Outcome untagged = sb.RunRoot({"ls", "--untagged"});
  EXPECT_EQ(untagged.Status, 0) << untagged;
  EXPECT_EQ(untagged.Stdout.find("SPAR"), std::string::npos) << untagged;
  EXPECT_EQ(untagged.Stdout.find("PETROL"), std::string::npos) << untagged;
  // Guards against an empty listing passing the two checks above: this row has neither a manual
  // tag nor a matching rule, so it must still be listed.
  EXPECT_NE(untagged.Stdout.find("POS KIOSK CELJE"), std::string::npos) << untagged;
  expectRun(sb.RunRoot({"suggest"}), {0, "# no rules to propose\n", ""});
}

TEST_F(Suggest, RefusesWhatItCannotDo) {
  const std::string rules = RulesFile();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // The complete stderr, newline included; stdout must be empty and the status 1 in every case.
    std::string err;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a number past the last", {"--accept", "3"},     "orvex: there is no proposal 3: there are 2\n"},
      {"not a number",           {"--accept", "1,x"},   "orvex: invalid value \"1,x\" for --accept: expected all or proposal numbers such as 1,3\n"},
      {"an empty item",          {"--accept", "1,,2"},  "orvex: invalid value \"1,,2\" for --accept: expected all or proposal numbers such as 1,3\n"},
      {"a listing format",       {"--format", "csv"},   "orvex: invalid value \"csv\" for --format: expected text or json\n"},
      {"no rows at all",         {"--min-rows", "0"},   "orvex: invalid value 0 for --min-rows: expected 1 or more\n"},
      {"nothing to accept",      {"--min-rows", "9", "--accept", "all"}, "orvex: there is nothing to accept: no rules to propose\n"},
      {"an unknown account",     {"--account", "crad"}, "orvex: --account crad: no such account; did you mean card? (accounts: card)\n"},
      {"a word it would not read", {"all"},             "orvex: suggest takes no arguments, got \"all\"; did you mean --account all?\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"suggest"};
    // The arguments follow the subcommand, so the last case runs as "suggest all", a bare word
    // rather than an option's value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRun(sb.RunRoot(args), {1, "", c.err});
    // Checked inside the loop, so that a write is pinned on the case that caused it. "1,,2" shows
    // that a list with one bad item is refused whole, though 1 and 2 both exist.
    EXPECT_EQ(RulesFile(), rules);
  }
  // A rules.toml that does not load is not appended to.
  sb.WriteRoot("rules.toml", "[[rule]]\ntag = \"x\"\n");
  // Comes last because it replaces the rules.toml that the cases above need to load. The expected
  // content is therefore the broken text, not the copy taken at the start.
  expectRun(
      sb.RunRoot({"suggest", "--accept", "all"}),
      {1, "",
       "orvex: " + sb.Root() + "/rules.toml: rule 1 has no match, counterparty or type pattern\n"});
  EXPECT_EQ(RulesFile(), "[[rule]]\ntag = \"x\"\n");
}

}  // namespace
}  // namespace orvex::e2e
