// The table writer against the conformance vectors, and its buffering.
#include "cli/tabwriter.h"

#include <sstream>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::cli {
namespace {

TEST(TabWriter, Conformance) {
  auto cases = testutil::LoadJSON("conformance/tabwriter.json");
  // An empty vector file would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::ostringstream out;
    TabWriter tw(out);
    // Written a line at a time, as the commands do.
    std::string input = c["input"].get<std::string>();
    size_t pos = 0;
    while (pos < input.size()) {
      size_t nl = input.find('\n', pos);
      // Each piece keeps its line feed; a last line without one runs to the end of the input.
      size_t end = nl == std::string::npos ? input.size() : nl + 1;
      tw.Write(std::string_view(input).substr(pos, end - pos));
      pos = end;
    }
    ASSERT_TRUE(tw.Flush());
    EXPECT_EQ(out.str(), c["output"].get<std::string>());
  }
}

TEST(TabWriter, NothingBeforeFlush) {
  std::ostringstream out;
  TabWriter tw(out);
  tw.Print("{}\t{}\n", "a", 1);
  tw.Write("bbb\t2\n");
  // Both Print and Write have run by now, so this shows that either one only fills the buffer.
  EXPECT_EQ(out.str(), "");
  ASSERT_TRUE(tw.Flush());
  // The first column is 3 + 2 = 5 wide from "bbb", so "a" gets four spaces.
  EXPECT_EQ(out.str(), "a    1\nbbb  2\n");
  // A second table starts afresh.
  tw.Write("c\td\n");
  ASSERT_TRUE(tw.Flush());
  // Flush emptied the buffer, so the width of 5 is forgotten and "c" is padded to 1 + 2 = 3.
  EXPECT_EQ(out.str(), "a    1\nbbb  2\nc  d\n");
}

TEST(TabWriter, EdgeCases) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"last line without line feed", "ab\tc\nd\te", "ab  c\nd   e"},
      {"invalid byte counts as one", "\xff\tx\nab\ty\n", "\xff   x\nab  y\n"},
      {"tab-less lines between runs", "a\tb\nxxxxxxxx\nccc\td\n", "a  b\nxxxxxxxx\nccc  d\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTable(c.input), c.output);
  }
}

// The numbers reach five digits, so the column is 7 wide. The output is 20000 lines of 12 bytes,
// 240000 in all, which passes the 65536-byte chunk size several times, so a cell lost or doubled
// between chunks would show.
TEST(TabWriter, LongTableStreamsInChunks) {
  std::string input, expected;
  for (int i = 0; i < 20000; i++) {
    input += fmt::format("{}\tx\ty\n", i);
    expected += fmt::format("{:<7}x  y\n", i);
  }
  std::ostringstream out;
  TabWriter tw(out);
  tw.Write(input);
  ASSERT_TRUE(tw.Flush());
  EXPECT_EQ(out.str(), expected);
}

TEST(TabWriter, WriteFailure) {
  std::ostringstream out;
  // The stream is broken before the writer gets it; Write still works, and the failure comes out
  // of Flush.
  out.setstate(std::ios::badbit);
  TabWriter tw(out);
  tw.Write("a\tb\n");
  auto st = tw.Flush();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "write failed");
}

}  // namespace
}  // namespace orvex::cli
