/*
 * Checks the shared text helpers on small literals: which records count as blank, how text is
 * walked line by line, and which words are taken for an IBAN.
 */
#include "parser/text.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvex::parser {
namespace {

TEST(Text, Blank) {
  EXPECT_TRUE(isBlank({}));
  // U+00A0, the no-break space, is trimmed like ASCII white space.
  EXPECT_TRUE(isBlank({"", " \t", "\u00a0"}));
  EXPECT_FALSE(isBlank({"", " x "}));
}

TEST(Text, LinesOfATextWithOrWithoutAFinalLineFeed) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> want;
  };
  // clang-format off
  const Case cases[] = {
      {"final line feed",    "a\n\nb\n", {"a", "", "b"}},
      {"no final line feed", "a\nb",     {"a", "b"}},
      {"carriage return kept", "a\r\nb", {"a\r", "b"}},
      {"only a line feed",   "\n",       {""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string_view rest = c.text;
    std::vector<std::string_view> got;
    // Looping until nothing is left means that a final line feed adds no empty line, while "\n"
    // alone still gives one.
    while (!rest.empty())
      got.push_back(nextLine(rest));
    EXPECT_EQ(got, c.want);
  }
}

// Of two IBANs the leftmost is returned. "DE8937040044" has 12 characters where the pattern needs
// at least 15.
TEST(Text, IBAN) {
  struct Case {
    const char* text;
    std::string_view want;
  };
  // clang-format off
  const Case cases[] = {
      {"to DE89370400440532013000 rent", "DE89370400440532013000"},
      {"SI56192000123456789 and DE89370400440532013000", "SI56192000123456789"},
      {"xDE89370400440532013000", ""},  // not a whole word
      {"DE89 3704 0044 0532 0130 00", ""},  // spaces
      {"de89370400440532013000", ""},
      {"DE8937040044", ""},  // too short
      {"", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(findIBAN(c.text), c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
