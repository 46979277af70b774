/*
 * Checks the message text helpers against exact expected strings: Quote with vectors read from a
 * JSON file, the others with cases written here. Clipping is tried on both sides of a character
 * boundary and on invalid bytes.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

TEST(Quote, ConformanceVectors) {
  const auto cases = testutil::LoadJSON("conformance/quote.json");
  // An empty file would otherwise let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    // input_hex carries inputs that a JSON string cannot hold, such as invalid UTF-8.
    const std::string input = c.contains("input_hex")
                                  ? testutil::FromHex(c["input_hex"].get<std::string>())
                                  : c["input"].get<std::string>();
    SCOPED_TRACE(c.value("group", "") + ": " + c.value("note", ""));
    EXPECT_EQ(Quote(input), c["quoted"].get<std::string>());
  }
}

TEST(Clip, CutsAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"short stays whole",        "abc",                  3, "abc"},
      {"long is cut",              "abcd",                 3, "abc\u2026"},
      {"not inside a character",   "ab\u00e9z",             3, "ab\u2026"},
      {"a whole character fits",   "ab\u00e9z",             4, "ab\u00e9\u2026"},
      {"invalid bytes count once", "\xff\xff\xff\xff",       2, "\xff\xff\u2026"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Clip(c.text, c.max), c.want);
  }
  // The ellipsis is printable, so Quote leaves it unescaped after the 200 bytes kept.
  EXPECT_EQ(QuoteClip(std::string(1000, 'x')), "\"" + std::string(kShownBytes, 'x') + "\u2026\"");
}

TEST(FormatSize, Units) {
  EXPECT_EQ(FormatSize(256u << 20), "256 MiB");
  EXPECT_EQ(FormatSize(64u << 10), "64 KiB");
  // One byte over 1 MiB is a multiple of neither unit.
  EXPECT_EQ(FormatSize((1u << 20) + 1), "1048577 bytes");
}

TEST(FormatList, Forms) {
  EXPECT_EQ(FormatList(std::vector<std::string>{}), "[]");
  EXPECT_EQ(FormatList(std::vector<std::string>{"cmd", "csv", "nlb"}), "[cmd csv nlb]");
  // Elements are not quoted: a space inside one looks like a separator, and an empty last one
  // leaves a trailing space.
  EXPECT_EQ(FormatList(std::vector<std::string>{"a b", ""}), "[a b ]");
}

}  // namespace
}  // namespace orvex
