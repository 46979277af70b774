// rules.toml: decoding in file order and the two validations.
#include <gtest/gtest.h>

#include "config/config.h"
#include "testutil/testutil.h"

namespace orvex::config {
namespace {

// Runs LoadRules against a real rules.toml in a temporary data root. A test writes the text with
// write, loads the root and compares either the decoded fields or the whole failure message, which
// starts with path(). The fixture gives each test its own folder, so no rules carry over between
// tests.
class RulesTest : public ::testing::Test {
 protected:
  void write(std::string_view text) { testutil::WriteFile(root.path / "rules.toml", text); }
  std::string path() const { return root.str() + "/rules.toml"; }
  testutil::TempDir root;
};

// Loads twice: first with no file at all, then with an empty one, and neither may fail.
TEST_F(RulesTest, MissingOrEmptyFileHasNoRules) {
  auto r = LoadRules(root.str());
  // The message is streamed only when the assertion fails, so error() is not touched on a good
  // result.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Rule.empty());
  write("");
  r = LoadRules(root.str());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Rule.empty());
}

// The third rule spells its keys as Account, TYPE and Tag to show that letter case does not
// matter, and its unknown key tags must not make the load fail.
TEST_F(RulesTest, Decoded) {
  write(R"([[rule]]
match = "*SUPERMARKET*"
tag = "groceries"

[[rule]]
counterparty = "SI56*"
transfer = true

[[rule]]
Account = "card"
TYPE = "FEE*"
Tag = "fees"
tags = "ignored"
transfer = true
)");
  auto r = LoadRules(root.str());
  ASSERT_TRUE(r) << r.error().message;
  // Stops the test on a wrong count, since the lines below index up to 2.
  ASSERT_EQ(r->Rule.size(), 3u);
  EXPECT_EQ(r->Rule[0].Match, "*SUPERMARKET*");
  EXPECT_EQ(r->Rule[0].Tag, "groceries");
  EXPECT_FALSE(r->Rule[0].Transfer);
  EXPECT_EQ(r->Rule[1].Counterparty, "SI56*");
  EXPECT_TRUE(r->Rule[1].Transfer);
  EXPECT_EQ(r->Rule[1].Tag, "");
  EXPECT_EQ(r->Rule[2].Account, "card");
  EXPECT_EQ(r->Rule[2].Type, "FEE*");
  EXPECT_EQ(r->Rule[2].Tag, "fees");
  EXPECT_TRUE(r->Rule[2].Transfer);
}

TEST_F(RulesTest, Failures) {
  struct Case {
    const char* name;
    const char* text;
    std::string message;  // after "PATH: "
  };
  // In "first failing rule wins" rule 3 lacks a pattern and rule 5 an effect, and only rule 3 is
  // reported. In "syntax" the header has 7 characters, so column 8 is the newline where the second
  // ']' was expected.
  const Case cases[] = {
      {"no pattern", "[[rule]]\ntag = \"x\"\n",
       "rule 1 has no match, counterparty or type pattern"},
      {"only counterparty, no effect",
       "[[rule]]\ntag = \"a\"\nmatch = \"A\"\n[[rule]]\ncounterparty = \"X\"\n",
       "rule 2 (\"\") sets neither tag nor transfer"},
      {"transfer false is no effect", "[[rule]]\nmatch = \"A*\"\ntransfer = false\n",
       "rule 1 (\"A*\") sets neither tag nor transfer"},
      {"misspelt tag", "[[rule]]\nmatch = \"A\\\"B\"\ntags = \"x\"\n",
       "rule 1 (\"A\\\"B\") sets neither tag nor transfer; line 3: unknown key \"tags\", did you "
       "mean \"tag\"?"},
      {"first failing rule wins",
       "[[rule]]\nmatch='a'\ntag='t'\n[[rule]]\nmatch='b'\ntag='t'\n[[rule]]\ntag='t'\n"
       "[[rule]]\nmatch='d'\ntag='t'\n[[rule]]\nmatch='e'\n",
       "rule 3 has no match, counterparty or type pattern"},
      {"transfer as text", "[[rule]]\nmatch = \"A\"\ntransfer = \"true\"\n",
       "line 3: key \"rule.transfer\": expected a boolean, got a string"},
      {"rule as plain table", "[rule]\nmatch = \"A\"\n",
       "line 1: key \"rule\": expected an array of tables, got a table"},
      {"syntax", "[[rule]\n", "line 1, column 8: invalid table header: expected ']', saw '\\n'"},
  };
  // The cases share one folder, so each write has to replace the text of the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    auto r = LoadRules(root.str());
    // An unexpected success ends the whole test here, while a wrong message below lets the
    // remaining cases run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, path() + ": " + c.message);
  }
}

}  // namespace
}  // namespace orvex::config
