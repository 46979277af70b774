/*
 * Pins the text that cleaning, joining and relating paths produce for literal inputs; none of the
 * paths named here needs to exist.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"/a/b/../c/", "/a/c"},
      {"a//b", "a/b"},
      {"./a/./b", "a/b"},
      {"/../a", "/a"},
      {"../../a", "../../a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"/x/y/z/../..", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath({"/root", ".orvex", "index.db"}), "/root/.orvex/index.db");
  EXPECT_EQ(JoinPath({"/root/", "", "a"}), "/root/a");
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"/home/u", "orvex"}), "/home/u/orvex");
  // Cleaning runs over the joined text, so a ".." can remove the element before it: "a/../b"
  // becomes "b".
  EXPECT_EQ(JoinPath({"a", "../b"}), "b");
}

// want counts only when ok is true. From "/root/x" to "/root/y/z" only root is shared, so one step
// up leaves x: "../y/z".
TEST(RelPath, Table) {
  struct Case {
    const char* base;
    const char* target;
    bool ok;
    const char* want;
  } cases[] = {
      {"/root", "/root/card/a.csv", true, "card/a.csv"},
      {"/root", "/root", true, "."},
      {"/root/x", "/root/y/z", true, "../y/z"},
      {"/root", "rel", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string out;
    EXPECT_EQ(RelPath(c.base, c.target, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

}  // namespace
}  // namespace orvex
