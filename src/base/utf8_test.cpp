/*
 * Pins the UTF-8 helpers down by example, with stress on malformed bytes, code points of several
 * bytes and texts at or past a limit. The tests share no state and can run in any order. Where a
 * test has many inputs it walks a table of cases and names the current one in a trace, so a
 * failure points at its row.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(DecodeRune, InvalidBytesAreOneReplacementEach) {
  // The literal is split before "b" because a hex escape swallows every hex digit after it: \x82b
  // would be one escape.
  const std::string s =
      "a\xC3\xA9\xFF\xE2\x82"
      "b\xED\xA0\x80";
  std::vector<char32_t> got;
  // The loop has no step of its own: DecodeRune moves pos forward, and must do so even on a bad
  // byte or the loop would not end.
  for (std::size_t pos = 0; pos < s.size();)
    got.push_back(DecodeRune(s, pos));
  // Ten bytes give nine runes: C3 A9 is one letter, while FF, the cut-off E2 82 and the surrogate
  // ED A0 80 cost one replacement per byte.
  const std::vector<char32_t> want = {'a', 0xE9,   0xFFFD, 0xFFFD, 0xFFFD,
                                      'b', 0xFFFD, 0xFFFD, 0xFFFD};
  EXPECT_EQ(got, want);
}

// What data may put on a terminal: nothing that moves the cursor, rewrites
// a line or changes colours.
TEST(Printable, ControlsAndInvalidBytesBecomeReplacements) {
  struct Case {
    const char* name;
    // A std::string, so that the NUL case can pass its length of 3; a plain literal would end at
    // the NUL.
    std::string in;
    bool keepNewlines;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"plain text is kept",        "CAFÉ 東京 -1,00",            false, "CAFÉ 東京 -1,00"},
      {"ESC of a colour sequence",  "a\x1b[31mred",                false, "a\uFFFD[31mred"},
      {"CR that would hide a line", "fake\rreal",                  false, "fake\uFFFDreal"},
      {"BEL, BS, DEL",              "\a\b\x7f",                     false, "\uFFFD\uFFFD\uFFFD"},
      {"C1 CSI as UTF-8",           "x\xc2\x9b" "2Jy",              false, "x\uFFFD2Jy"},
      {"C1 CSI as a lone byte",     "x\x9b" "2Jy",                  false, "x\uFFFD2Jy"},
      {"a Latin-1 letter is kept",  "Stra\xdf" "e",                  false, "Stra\xdf" "e"},
      {"tab and newline in a cell", "a\tb\nc",                      false, "a\uFFFDb\uFFFDc"},
      {"NUL",                       std::string("a\0b", 3),         false, "a\uFFFDb"},
      {"newline kept in a message", "line one\nline\rtwo",          true,  "line one\nline\uFFFDtwo"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.in, c.keepNewlines), c.want);
  }
}

TEST(AppendRune, RoundTrips) {
  // One code point for each encoded length, from one byte to four.
  for (char32_t c : {U'a', U'\u00e9', U'\u2212', U'\U0001F600'}) {
    std::string s;
    AppendRune(s, c);
    std::size_t pos = 0;
    EXPECT_EQ(DecodeRune(s, pos), c);
    // Decoding must use up exactly the bytes that AppendRune wrote.
    EXPECT_EQ(pos, s.size());
  }
}

// Upper-cased text folds to itself, which lets a matcher take the normal
// form of a description as it is; and an upper case is a code point that
// UTF-8 can hold.
TEST(UpperRune, TheUpperCaseOfEveryCodePointIsItsOwn) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    const char32_t upper = UpperRune(c);
    // ASSERT rather than EXPECT, so that a broken mapping stops at the first code point instead of
    // printing up to a million failures.
    ASSERT_EQ(UpperRune(upper), upper) << std::hex << static_cast<uint32_t>(c);
    ASSERT_FALSE(upper > 0x10FFFF || (upper >= 0xD800 && upper <= 0xDFFF))
        << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\u00a0x y\u3000\n"), "x y");
  EXPECT_EQ(TrimSpace("\u2003"), "");
  EXPECT_EQ(TrimSpace(""), "");
  // Malformed bytes are not white space, so they stay, even a lead byte cut off at the end.
  EXPECT_EQ(TrimSpace("\xFF "), "\xFF");
  EXPECT_EQ(TrimSpace(" \xC3"), "\xC3");
  EXPECT_EQ(TrimSpace("é "), "é");
}

TEST(RuneCount, CountsCodePoints) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("a€b"), 3u);
  EXPECT_EQ(RuneCount("\xFF\xFE"), 2u);
  // The limit counts code points: two of them are four bytes here, as the euro sign takes three.
  EXPECT_EQ(PrefixRunes("a€bc", 2), "a€");
  EXPECT_EQ(PrefixRunes("ab", 5), "ab");
}

TEST(Nearest, TwoEditsAtMostLetterCaseIgnored) {
  const std::vector<std::string> keys = {"delimiter", "skip_rows", "date", "rule", "tag"};
  struct Case {
    std::string word;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"delimeter", "delimiter"},
      {"DELIMITER", "delimiter"},
      {"skiprows",  "skip_rows"},
      {"rules",     "rule"},
      {"tags",      "tag"},
      {"dat",       "date"},
      {"colour",    ""},
      {"x",         ""},   // one edit from nothing useful: "tag" needs three
      {"zzzz",      ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Nearest(c.word, keys), c.want);
  }
  EXPECT_EQ(Nearest("main", {}), "");
  // Of equally close candidates, the first.
  EXPECT_EQ(Nearest("cart", {"card", "cash"}), "card");
}

TEST(UTF8, ClipRunesCutsAfterNCodePointsWithAnEllipsis) {
  const std::string forty(40, 'x');
  EXPECT_EQ(ClipRunes(forty, 40), forty);
  // The ellipsis comes on top of the limit, so the clipped text has 41 code points.
  EXPECT_EQ(ClipRunes(forty + "y", 40), forty + "\u2026");
  EXPECT_EQ(ClipRunes("\u010d\u010d\u010d", 2), "\u010d\u010d\u2026");
}

}  // namespace
}  // namespace orvex
