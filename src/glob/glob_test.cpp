// Wildcard matching: the edge cases of stars in pattern and text, letter
// case beyond ASCII, invalid UTF-8, and agreement with a plain dynamic-
// programming matcher on many generated pairs.
#include "glob/glob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"
#include "glob/internal.h"

namespace orvex::glob {
namespace {

TEST(GlobTest, Match) {
  struct Case {
    std::string pattern;
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"**", "", true},
      {"?", "", false},
      {"a?c", "ABC", true},
      {"a?c", "AC", false},
      {"a?c", "ABCD", false},
      {"*.csv", "statement.CSV", true},
      {"*.csv", "statement.csv.bak", false},
      {"*a*b", "xaybab", true},
      {"*a*b", "xaybac", false},
      {"A**B", "AB", true},
      {"CARDPAY*", "CARDPAY *MUSIC", true},
      {"CARDPAY *", "CARDPAY *MUSIC", true},
      {"*", "*X", true},
      {"*", "X*", true},
      {"A*", "A*", true},
      {"A*", "AXB", true},
      {"A*", "A*B", true},
      {"*X", "**X", true},
      {"**", "*X", true},
      {"A?B", "A*B", true},
      {"A*B", "A*C", false},
      {"*MUSIC*", "*MUSIC PREMIUM", true},
      {"*music*", "spotify music", true},
      {"a", "A", true},
      {"A", "a", true},
      {"a", "b", false},
      {"\\*", "\\X", true},  // a backslash is an ordinary character
      {"\\*", "*", false},
      {"[ab]", "a", false},  // no classes
      {"[ab]", "[AB]", true},
      {"*/x", "a/b/x", true},  // slashes are ordinary
      {"*", ".hidden", true},
      {"?", "č", true},  // one code point, two bytes
      {"??", "č", false},
      {"čevapi", "ČEVAPI", true},
      {"*Ž", "plaža", false},
      {"*Ž*", "plaža", true},
      {"σ", "Σ", true},
      {"ς", "Σ", true},            // final sigma upper-cases to the capital
      {"ı", "i", true},            // dotless i upper-cases to plain I
      {"straße", "STRAßE", true},  // no single capital: stays as it is
      {"strasse", "straße", false},
      {"?", "\xff", true},  // an invalid byte is one U+FFFD
      {"\xfe", "\xff", true},
      {"\xef\xbf\xbd", "\xff", true},
      {"??", "\xff\xfe", true},
      {"a*", "a\xc3", true},
      {"*b",
       "\xc3"
       "b",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\", text \"" + c.text + "\"");
    EXPECT_EQ(Match(c.pattern, c.text), c.want);
    EXPECT_EQ(Pattern(c.pattern).Match(c.text), c.want);
  }
}

TEST(GlobTest, FoldAndLiteral) {
  struct Case {
    std::string text, upper;
    bool ascii;
  };
  // clang-format off
  const Case folds[] = {
      {"",          "",          true},
      {"Coffee 2x", "COFFEE 2X", true},
      {"café",      "CAFÉ",      false},
      {"a\xff",     "A\uFFFD",   false},
  };
  // clang-format on
  for (const Case& c : folds) {
    SCOPED_TRACE(c.text);
    Folded f;
    Fold(c.text, f);
    EXPECT_EQ(f.Upper, c.upper);
    EXPECT_EQ(f.ASCII, c.ascii);
    EXPECT_EQ(f.Runes.empty(), c.ascii);
  }
  struct Lit {
    std::string pattern, literal;
  };
  // clang-format off
  const Lit lits[] = {
      {"*",              ""},
      {"*?*",            ""},
      {"coffee*",        "COFFEE"},
      {"ab*cde?fg",      "CDE"},
      {"abc*def",        "ABC"},
      {"*caf\xc3\xa9 *",  "CAF\xc3\x89 "},
  };
  // clang-format on
  for (const Lit& c : lits) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Pattern(c.pattern).Literal(), c.literal);
  }
}

TEST(GlobTest, MatchOnCodePoints) {
  EXPECT_TRUE(match({U'A', U'*', U'C'}, {U'A', U'B', U'B', U'C'}));
  // The worker compares code points as given: upper-casing is Match's job.
  EXPECT_FALSE(match({U'a'}, {U'A'}));
  EXPECT_TRUE(match({}, {}));
  EXPECT_TRUE(match({U'*'}, {}));
}

std::vector<char32_t> Upper(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < s.size();)
    out.push_back(UpperRune(DecodeRune(s, pos)));
  return out;
}

// Whole-text matching by dynamic programming over prefixes.
bool Reference(std::string_view pattern, std::string_view text) {
  const auto p = Upper(pattern);
  const auto t = Upper(text);
  // ok[i][j]: the first i pattern characters match the first j text characters.
  std::vector<std::vector<bool>> ok(p.size() + 1, std::vector<bool>(t.size() + 1, false));
  ok[0][0] = true;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    for (std::size_t j = 0; j <= t.size(); ++j) {
      if (p[i - 1] == U'*') {
        ok[i][j] = ok[i - 1][j] || (j > 0 && ok[i][j - 1]);
      } else if (j > 0) {
        ok[i][j] = ok[i - 1][j - 1] && (p[i - 1] == U'?' || p[i - 1] == t[j - 1]);
      }
    }
  }
  return ok[p.size()][t.size()];
}

TEST(GlobTest, AgreesWithReference) {
  const std::string alphabet[] = {"a", "A", "b", "*", "?", " ", "é", "É", "\xff"};
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::size_t> len(0, 7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  auto make = [&] {
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n)
      s += alphabet[pick(rng)];
    return s;
  };
  int matched = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string p = make();
    const std::string t = make();
    const bool want = Reference(p, t);
    matched += want ? 1 : 0;
    ASSERT_EQ(Match(p, t), want) << "pattern \"" << p << "\", text \"" << t << "\"";
    const Pattern compiled(p);
    ASSERT_EQ(compiled.Match(t), want) << "compiled \"" << p << "\", text \"" << t << "\"";
    Folded folded;
    Fold(t, folded);
    ASSERT_EQ(compiled.Match(folded), want) << "folded \"" << p << "\", text \"" << t << "\"";
    // Folding the upper-cased text again changes nothing.
    Folded again;
    FoldUpper(folded.Upper, again);
    ASSERT_EQ(again.Upper, folded.Upper) << t;
    ASSERT_EQ(again.Runes, folded.Runes) << t;
    ASSERT_EQ(again.ASCII, folded.ASCII) << t;
    // The literal is what a prefilter may demand of every matching text.
    if (want) {
      ASSERT_NE(folded.Upper.find(compiled.Literal()), std::string::npos)
          << "literal of \"" << p << "\", text \"" << t << "\"";
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(matched, 500);
  EXPECT_LT(matched, 19000);
}

}  // namespace
}  // namespace orvex::glob
