/*
 * Runs StatementFiles on a real temporary folder: first without patterns, then narrowed by one,
 * then on a folder that does not exist.
 */
#include "parser/statements.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

namespace fs = std::filesystem;

TEST(StatementFiles, SkipsHiddenFoldersAndTheDefinitionThenSorts) {
  testutil::TempDir dir;
  for (const char* name :
       {"account.toml", ".old.csv", "a.csv", "B.CSV", "notes.txt", "Account.toml"}) {
    testutil::WriteFile(dir.path / name, "x");
  }
  fs::create_directory(dir.path / "sub.csv");
  // Both the folder and the link to it end in .csv, so a name filter alone would let them through.
  fs::create_directory_symlink(dir.path / "sub.csv", dir.path / "linked.csv");
  config::Account account{.Dir = dir.str()};
  auto all = StatementFiles(account);
  ASSERT_TRUE(all) << all.error().message;
  const std::string d = dir.str() + "/";
  // The order is by byte, capitals before small letters, and "Account.toml" is kept because only
  // the exact lower-case name is skipped.
  EXPECT_EQ(*all, (std::vector<std::string>{d + "Account.toml", d + "B.CSV", d + "a.csv",
                                            d + "notes.txt"}));
  account.Include = {"*.csv"};
  auto csv = StatementFiles(account);
  ASSERT_TRUE(csv);
  // "*.csv" takes "B.CSV" too, so the match ignores case.
  EXPECT_EQ(*csv, (std::vector<std::string>{d + "B.CSV", d + "a.csv"}));

  account.Dir = d + "missing";
  auto missing = StatementFiles(account);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "read account dir " + d + "missing: open " + d + "missing: No such file or directory");
}

}  // namespace
}  // namespace orvex::parser
