// Account folders and account.toml: what counts as an account, the decoded
// fields, and every validation message.
#include <filesystem>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/internal.h"
#include "testutil/testutil.h"

namespace orvex::config {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own data root.
class AccountsTest : public ::testing::Test {
 protected:
  void account(const std::string& slug, std::string_view text) {
    testutil::WriteFile(root.path / slug / "account.toml", text);
  }
  // Built as text in the form the loader joins it, since the failure messages are compared in
  // full.
  std::string def(const std::string& slug) const {
    return root.str() + "/" + slug + "/account.toml";
  }
  testutil::TempDir root;
};

constexpr std::string_view kMinimal = "currency = \"EUR\"\nparser = \"csv\"\n";

std::vector<std::string> slugs(const std::vector<Account>& accounts) {
  std::vector<std::string> out;
  for (const Account& a : accounts)
    out.push_back(a.Slug);
  return out;
}

TEST_F(AccountsTest, WhatIsAnAccount) {
  // Written out of order, so that the expected a, b, c shows the result is sorted by name and not
  // by creation.
  account("b", kMinimal);
  account("a", kMinimal);
  account("c", kMinimal);
  // The hidden folders hold valid definitions, so nothing but the leading dot can keep them out.
  account(".archive", kMinimal);
  account(".orvex", kMinimal);
  fs::create_directories(root.path / "no-definition");
  testutil::WriteFile(root.path / "plain-file", "x");
  testutil::WriteFile(root.path / "rules.toml", "");
  // The link leads to a valid account, yet must not be listed: a link to a folder does not count
  // as a folder, so the account is not loaded twice.
  fs::create_symlink(root.path / "a", root.path / "link-to-a");
  fs::create_directories(root.path / "def-is-link");
  // The reverse case: the folder is real and only its definition is a link, which is followed, so
  // this is an account.
  fs::create_symlink(root.path / "b/account.toml", root.path / "def-is-link/account.toml");
  fs::create_directories(root.path / "dangling");
  // A definition that links to nothing is treated as missing, so the folder is passed over and the
  // load does not fail.
  fs::create_symlink(root.path / "nowhere", root.path / "dangling/account.toml");

  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  EXPECT_EQ(slugs(*accounts), (std::vector<std::string>{"a", "b", "c", "def-is-link"}));
  EXPECT_EQ((*accounts)[0].Dir, root.str() + "/a");
}

// No accounts is a success with an empty list, not an error.
TEST_F(AccountsTest, EmptyRootHasNoAccounts) {
  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  EXPECT_TRUE(accounts->empty());
}

TEST_F(AccountsTest, RootThatCannotBeListed) {
  testutil::WriteFile(root.path / "file", "");
  std::string file = root.str() + "/file";
  auto accounts = LoadAccounts(file);
  ASSERT_FALSE(accounts);
  // The path appears twice: once from the wrapping in LoadAccounts and once from the failed open
  // beneath it.
  EXPECT_EQ(accounts.error().message,
            "read data root " + file + ": open " + file + ": Not a directory");
}

TEST_F(AccountsTest, MinimalDefinition) {
  account("main", kMinimal);
  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  ASSERT_EQ(accounts->size(), 1u);
  const Account& a = (*accounts)[0];
  EXPECT_EQ(a.Slug, "main");
  EXPECT_EQ(a.Dir, root.str() + "/main");
  // No name is given, so the folder name stands in.
  EXPECT_EQ(a.Name, "main");
  EXPECT_EQ(a.Currency, "EUR");
  EXPECT_EQ(a.Parser, "csv");
  EXPECT_FALSE(a.MinorDigits);
  // MinorDigits stays unset, and Digits() supplies the 2.
  EXPECT_EQ(a.Digits(), 2);
  EXPECT_TRUE(a.Include.empty());
  EXPECT_FALSE(a.CSV);
  EXPECT_FALSE(a.Cmd);
}

TEST_F(AccountsTest, FullDefinition) {
  // Besides the ordinary keys, this has a capitalised Currency, which must match regardless of
  // case, slug and dir keys that must lose to the real folder, and an unknown key that must not
  // fail the load.
  account("main", R"(name = "Main account"
Currency = "eur"
minor_digits = 0
parser = "csv"
include = ["*.csv", "*.CSV"]
slug = "ignored"
dir = "/ignored"
misspelt_key = 1

[csv]
delimiter = ";"
skip_rows = 1
encoding = "latin1"
date = { col = 0, layout = "02.01.2006" }
description = { col = 2 }
invert = true

[csv.amount]
col = 3
decimal = ","
thousands = "."

[cmd]
argv = ["conv", "{{file}}"]
layout = "2006-01-02"
skip_rows = 2
)");
  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  ASSERT_EQ(accounts->size(), 1u);
  const Account& a = (*accounts)[0];
  EXPECT_EQ(a.Slug, "main");
  EXPECT_EQ(a.Dir, root.str() + "/main");
  EXPECT_EQ(a.Name, "Main account");
  // The code is kept as written; loading does not turn it into upper case.
  EXPECT_EQ(a.Currency, "eur");
  // A written 0 must stay distinct from an absent key, for which Digits() would give 2.
  EXPECT_EQ(a.MinorDigits, 0);
  EXPECT_EQ(a.Digits(), 0);
  EXPECT_EQ(a.Include, (std::vector<std::string>{"*.csv", "*.CSV"}));
  ASSERT_TRUE(a.CSV);
  EXPECT_EQ(a.CSV->Delimiter, ";");
  EXPECT_EQ(a.CSV->SkipRows, 1);
  EXPECT_EQ(a.CSV->Encoding, "latin1");
  EXPECT_EQ(a.CSV->Date.Col, 0);
  EXPECT_EQ(a.CSV->Date.Layout, "02.01.2006");
  EXPECT_EQ(a.CSV->Description.Col, 2);
  ASSERT_TRUE(a.CSV->Amount);
  EXPECT_EQ(a.CSV->Amount->Col, 3);
  EXPECT_EQ(a.CSV->Amount->Decimal, ",");
  EXPECT_EQ(a.CSV->Amount->Thousands, ".");
  // Sections that are not written stay unset, even though their neighbour amount is there.
  EXPECT_FALSE(a.CSV->Debit);
  EXPECT_FALSE(a.CSV->Credit);
  EXPECT_TRUE(a.CSV->Invert);
  ASSERT_TRUE(a.Cmd);
  EXPECT_EQ(a.Cmd->Argv, (std::vector<std::string>{"conv", "{{file}}"}));
  EXPECT_EQ(a.Cmd->Layout, "2006-01-02");
  EXPECT_EQ(a.Cmd->SkipRows, 2);
}

TEST_F(AccountsTest, SectionsPresentWithDefaults) {
  // Presence is what counts: debit is an empty inline table, credit an empty section and cmd a
  // bare header, and all three must come out as set.
  account("main", std::string(kMinimal) + "[csv]\ndebit = {}\n[csv.credit]\n[cmd]\n");
  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  const Account& a = (*accounts)[0];
  ASSERT_TRUE(a.CSV);
  EXPECT_EQ(a.CSV->Delimiter, "");
  // Date is a plain record and not an optional one, so without a date key it reads as column 0.
  EXPECT_EQ(a.CSV->Date.Col, 0);
  // Amount is never mentioned, so unlike debit and credit it has no record.
  EXPECT_FALSE(a.CSV->Amount);
  ASSERT_TRUE(a.CSV->Debit);
  EXPECT_EQ(a.CSV->Debit->Col, 0);
  EXPECT_TRUE(a.CSV->Credit);
  ASSERT_TRUE(a.Cmd);
  EXPECT_TRUE(a.Cmd->Argv.empty());
}

TEST_F(AccountsTest, CSVKeysForRealExports) {
  // Covers both ways of naming columns, a single col and a list of cols, and a skip entry with and
  // without match.
  account("giro", std::string(kMinimal) + R"([csv]
encoding = "Windows-1252"
skip_last_rows = 2
description = { cols = [3, 4] }
amount = { col = 5 }
direction = { col = 6, debit = ["S", "D*"], credit = ["H"] }
counterparty = { col = 2 }
type = { cols = [7] }
balance = { col = 8, decimal = "," }
skip = [{ col = 1, match = "Saldo*" }, { col = 9 }]
)");
  auto accounts = LoadAccounts(root.str());
  ASSERT_TRUE(accounts) << accounts.error().message;
  const config::CSVConfig& c = *(*accounts)[0].CSV;
  EXPECT_EQ(c.Encoding, "Windows-1252");
  EXPECT_EQ(c.SkipLastRows, 2);
  EXPECT_EQ(c.Description.Cols, (std::vector<int64_t>{3, 4}));
  ASSERT_TRUE(c.Direction);
  EXPECT_EQ(c.Direction->Col, 6);
  EXPECT_EQ(c.Direction->Debit, (std::vector<std::string>{"S", "D*"}));
  EXPECT_EQ(c.Direction->Credit, (std::vector<std::string>{"H"}));
  ASSERT_TRUE(c.Counterparty);
  EXPECT_EQ(c.Counterparty->Col, 2);
  ASSERT_TRUE(c.Type);
  // A list of one column stays a list; it is not folded into Col.
  EXPECT_EQ(c.Type->Cols, (std::vector<int64_t>{7}));
  ASSERT_TRUE(c.Balance);
  EXPECT_EQ(c.Balance->Col, 8);
  EXPECT_EQ(c.Balance->Decimal, ",");
  ASSERT_EQ(c.Skip.size(), 2u);
  EXPECT_EQ(c.Skip[0].Col, 1);
  EXPECT_EQ(c.Skip[0].Match, "Saldo*");
  EXPECT_EQ(c.Skip[1].Col, 9);
  // The second entry has no match key, which loads as an empty pattern and is not refused.
  EXPECT_EQ(c.Skip[1].Match, "");
}

TEST_F(AccountsTest, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "PATH: "
  };
  const Case cases[] = {
      {"currency missing", "parser = \"csv\"\n", "currency is required"},
      {"currency empty, parser missing too", "currency = \"\"\n", "currency is required"},
      {"parser missing", "currency = \"EUR\"\n", "parser is required"},
      {"parser empty", "currency = \"EUR\"\nparser = \"\"\n", "parser is required"},
      {"minor digits 9", std::string(kMinimal) + "minor_digits = 9\n",
       "minor_digits must be between 0 and 8"},
      {"minor digits -1", std::string(kMinimal) + "minor_digits = -1\n",
       "minor_digits must be between 0 and 8"},
      {"minor digits that would wrap a 32-bit int",
       std::string(kMinimal) + "minor_digits = 4294967298\n",
       "minor_digits must be between 0 and 8"},
      {"minor digits as text", std::string(kMinimal) + "minor_digits = \"2\"\n",
       "line 3: key \"minor_digits\": expected an integer, got a string"},
      {"include as one text", std::string(kMinimal) + "include = \"*.csv\"\n",
       "line 3: key \"include\": expected an array of strings, got a string"},
      {"column as number", std::string(kMinimal) + "[csv]\ndate = 0\n",
       "line 4: key \"csv.date\": expected a table, got an integer"},
      {"column field of wrong type", std::string(kMinimal) + "[csv.amount]\ncol = \"3\"\n",
       "line 4: key \"csv.amount.col\": expected an integer, got a string"},
      {"invert as text", std::string(kMinimal) + "[csv]\ninvert = \"yes\"\n",
       "line 4: key \"csv.invert\": expected a boolean, got a string"},
      {"unknown encoding", std::string(kMinimal) + "[csv]\nencoding = \"latin-11\"\n",
       "[csv] unknown encoding \"latin-11\"; use one of [CP437 CP850 CP852 CP865 CP866 "
       "ISO-8859-1 ISO-8859-10 ISO-8859-13 ISO-8859-14 ISO-8859-15 ISO-8859-16 ISO-8859-2 "
       "ISO-8859-3 ISO-8859-4 ISO-8859-5 ISO-8859-6 ISO-8859-7 ISO-8859-8 ISO-8859-9 KOI8-R "
       "KOI8-U US-ASCII UTF-16 UTF-16BE UTF-16LE UTF-8 macintosh windows-1250 windows-1251 "
       "windows-1252 windows-1253 windows-1254 windows-1255 windows-1256 windows-1257 "
       "windows-1258]"},
      {"direction values as one text",
       std::string(kMinimal) + "[csv]\ndirection = { debit = \"D\" }\n",
       "line 4: key \"csv.direction.debit\": expected an array of strings, got a string"},
      {"skip as one table", std::string(kMinimal) + "[csv.skip]\ncol = 1\n",
       "line 3: key \"csv.skip\": expected an array of tables, got a table"},
      {"cols element", std::string(kMinimal) + "[csv]\ndescription = { cols = [1, \"2\"] }\n",
       "line 4: key \"csv.description.cols\", element 2: expected an integer, got a string"},
      {"skip_last_rows as text", std::string(kMinimal) + "[csv]\nskip_last_rows = \"1\"\n",
       "line 4: key \"csv.skip_last_rows\": expected an integer, got a string"},
      {"argv element", std::string(kMinimal) + "[cmd]\nargv = [\"x\", 1]\n",
       "line 4: key \"cmd.argv\", element 2: expected a string, got an integer"},
      {"slug of wrong type", std::string(kMinimal) + "slug = 1\n",
       "line 3: key \"slug\": expected a string, got an integer"},
      {"syntax", "currency = EUR\n",
       "line 1, column 12: key \"currency\": invalid value: could not determine value type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the folder of the previous case, so each one loads a root with a single account and
    // its error can come from nowhere else.
    fs::remove_all(root.path / "acct");
    account("acct", c.text);
    auto accounts = LoadAccounts(root.str());
    ASSERT_FALSE(accounts);
    EXPECT_EQ(accounts.error().message, def("acct") + ": " + c.message);
  }
}

// Account a is valid and is read first, yet the caller gets only the error of b and no partial
// list.
TEST_F(AccountsTest, OneBrokenDefinitionFailsAll) {
  account("a", kMinimal);
  account("b", "currency = 1\n");
  auto accounts = LoadAccounts(root.str());
  ASSERT_FALSE(accounts);
  EXPECT_EQ(accounts.error().message,
            def("b") + ": line 1: key \"currency\": expected a string, got an integer");
}

TEST_F(AccountsTest, UnreadableDefinition) {
  // Here account.toml is itself a folder: it exists, so a check for existence alone would accept
  // it, and the failure comes from opening it.
  fs::create_directories(root.path / "x" / "account.toml");
  auto a = loadAccount(root.str() + "/x", "x", def("x"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, def("x") + ": open " + def("x") + ": not a regular file");

  // Calls loadAccount directly, because LoadAccounts would never reach a definition that does not
  // exist.
  a = loadAccount(root.str() + "/y", "y", def("y"));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, def("y") + ": open " + def("y") + ": No such file or directory");
}

}  // namespace
}  // namespace orvex::config
