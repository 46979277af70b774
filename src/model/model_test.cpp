/*
 * Checks how amounts become text, how descriptions are brought to a normal form and searched, and
 * which tag and transfer mark of a transaction take effect. Tables pin chosen cases, while the
 * random tests compare the fast code with a plain definition of the same result.
 * NormalizeDescription tries NormalizeASCIIInto first and starts again rune by rune when that
 * gives up, so the tests call both. DescriptionSearch rests on the normal form too, and its tests
 * make sure that ruling texts out early doesn't change an answer.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/utf8.h"

namespace orvex::model {
namespace {

// The sign is written apart from the magnitude, so -5 with two digits keeps it although its whole
// part is 0: 5 / 100 = 0, and 5 % 100 = 5 is padded to "05", giving "-0.05". Zero or fewer digits
// mean no decimal point.
TEST(FormatMinor, Table) {
  struct Case {
    int64_t minor;
    int digits;
    const char* want;
  } cases[] = {
      {123456, 2, "1234.56"},
      {-5, 2, "-0.05"},
      {0, 2, "0.00"},
      {-100000, 2, "-1000.00"},
      {1234, 3, "1.234"},
      {100, 1, "10.0"},
      {7, 0, "7"},
      {-7, 0, "-7"},
      {5, 2, "0.05"},
      {50, 3, "0.050"},
      {-1, 2, "-0.01"},
      {1500, 0, "1500"},
      {12, -1, "12"},
      {INT64_MAX, 2, "92233720368547758.07"},
      {INT64_MIN + 1, 18, "-9.223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatMinor(c.minor, c.digits), c.want);
  }
}

// The control \x1f isn't white space and stays, while \v, \r and \f count as blanks. ß stays as it
// is, because the simple mapping gives one rune for one rune.
TEST(NormalizeDescription, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"mixed blanks", " card\tpayment   shop \n", "CARD PAYMENT SHOP"},
      {"single spaces", "Card Payment Shop", "CARD PAYMENT SHOP"},
      {"only blanks", " \t \t ", ""},
      {"empty", "", ""},
      {"unicode spaces", "a\u00a0b\u2003c\u3000d\u0085e", "A B C D E"},
      {"caron", "\u010d\u0161\u017e", "\u010c\u0160\u017d"},
      {"no single upper case", "stra\u00dfe", "STRA\u00dfE"},
      {"invalid bytes",
       "a\xff"
       "b",
       "A\uFFFDB"},
      {"digits and symbols", "pos 12/03 *shop*", "POS 12/03 *SHOP*"},
      {"ASCII blanks and a control", "\va\r\fb\x1f", "A B\x1f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeDescription(c.in), c.want);
    // The ASCII texts alone, in place.
    std::string out(c.in.size(), '\0');
    // The normal form of an ASCII text is no longer than the text, so a buffer of the input's size
    // is enough.
    const std::optional<std::size_t> n = NormalizeASCIIInto(c.in, out.data());
    if (std::all_of(c.in.begin(), c.in.end(), [](char b) { return (b & 0x80) == 0; })) {
      ASSERT_TRUE(n.has_value());
      // Bytes past n may be left over from a write of eight bytes that counted as seven, so they
      // are cut off.
      EXPECT_EQ(out.substr(0, *n), c.want);
    } else {
      EXPECT_FALSE(n.has_value());
    }
  }
}

// Against the definition itself on random ASCII texts of words, runs of
// white space of every kind and controls: the words joined by one space,
// upper-cased. Long enough for the eight-byte steps and their edges.
TEST(NormalizeDescription, RandomASCIITexts) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(20261222);
  const std::string alphabet = "aZ z09-*~\t\n\v\f\r\x01\x1f\x7f";
  std::uniform_int_distribution<std::size_t> length(0, 40), pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> spaceBias(0, 1);
  const auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  for (int round = 0; round < 100000; ++round) {
    std::string in;
    // In about half the texts, some 6 of 17 characters are forced to plain spaces, which makes
    // runs of them and spaces at the edges of the eight-byte steps more frequent.
    const bool spacey = spaceBias(rng) == 1;
    for (std::size_t i = length(rng); i > 0; --i)
      in += spacey && pick(rng) % 3 == 0 ? ' ' : alphabet[pick(rng)];
    std::string want;
    // Blanks are skipped one by one and a space is added just before a further word, so blanks at
    // either end leave nothing: " a\t Z" becomes "A Z".
    for (std::size_t i = 0; i < in.size();) {
      if (blank(in[i])) {
        ++i;
        continue;
      }
      want += want.empty() ? "" : " ";
      for (; i < in.size() && !blank(in[i]); ++i)
        want += in[i] >= 'a' && in[i] <= 'z' ? static_cast<char>(in[i] - 32) : in[i];
    }
    SCOPED_TRACE(::testing::PrintToString(in));
    ASSERT_EQ(NormalizeDescription(in), want);
    std::string out(in.size(), '\0');
    const std::optional<std::size_t> n = NormalizeASCIIInto(in, out.data());
    ASSERT_TRUE(n.has_value());
    ASSERT_EQ(out.substr(0, *n), want);
    // A byte outside ASCII anywhere makes it none of its business.
    if (!in.empty()) {
      // pick gives at most 16, so the changed byte falls within the first 17: in the first two
      // eight-byte steps, or in the tail of a shorter text.
      in[pick(rng) % in.size()] = '\xC3';
      ASSERT_FALSE(NormalizeASCIIInto(in, out.data()).has_value());
    }
  }
}

// DescriptionSearch rules descriptions out by their ASCII letters alone
// unless they hold one of these two runes.
TEST(DescriptionSearch, OnlyDotlessIAndLongSUpperIntoASCII) {
  std::vector<char32_t> into;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates aren't characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    if (UpperRune(c) < 0x80)
      into.push_back(c);
  }
  // In UTF-8 these are C4 B1 and C5 BF, the byte pairs foldsIntoASCII looks for. If UpperRune maps
  // another rune into ASCII, that function needs it too, or Matches would reject texts that hold
  // the search.
  EXPECT_EQ(into, (std::vector<char32_t>{0x131, 0x17F}));
}

// In "to coffee" against "coffee to go", the longest word COFFEE is found, so the early check lets
// the text through and the comparison of normal forms rejects it. "café" has no word of ASCII
// alone, so that check is skipped.
TEST(DescriptionSearch, Table) {
  struct Case {
    const char* name;
    std::string search;
    std::string description;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"other case",                    "coffee",       "Morning COFFEE bar",      true},
      {"absent",                        "coffee",       "Morning tea",             false},
      {"blanks collapsed in both",      " coffee  bar", "COFFEE\t\tBAR 12",        true},
      {"a word split by a blank",       "coffee",       "COF FEE",                 false},
      {"no-break space between words",  "coffee bar",   "coffee\u00a0bar",         true},
      {"dotless i",                     "tip",          "T\u0131P",                true},
      {"long s",                        "shop",         "\u017fhop",               true},
      {"dotless i in the search",       "t\u0131p",     "tip",                     true},
      {"letters outside ASCII",         "caf\u00e9",    "CAF\u00c9 Rio",           true},
      {"another accent",                "caf\u00e9",    "CAFE Rio",                false},
      {"invalid byte in the word",      "ab",           "a\xff" "b",              false},
      {"invalid byte beside the word",  "ab",           "\xff" "AB",              true},
      {"the longest word decides",      "to coffee",    "coffee to go",            false},
      {"every word in order",           "coffee to",    "coffee to go",            true},
      {"empty search",                  " \t",          "anything",                true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionSearch search(c.search);
    EXPECT_EQ(search.Matches(c.description), c.want);
  }
}

// Against its definition on texts made of the pieces where a shortcut
// would go wrong: case, blanks of every kind, the two runes that upper-case
// into ASCII, other letters and invalid bytes.
TEST(DescriptionSearch, AgreesWithNormalForms) {
  // The lone bytes \xc4 and \xb1 are invalid apart but form a dotless i when they land side by
  // side.
  const std::vector<std::string> pieces = {
      "a",      "A",      "b",      "I",      "i",      "s",    "S",    " ",    "\t", "\u00a0",
      "\u0131", "\u017f", "\u00e9", "\u00c9", "\u00df", "\xff", "\xc4", "\xb1", "1"};
  std::mt19937 gen(18);
  auto text = [&](int most) {
    std::string out;
    const int n = std::uniform_int_distribution<int>(0, most)(gen);
    for (int i = 0; i < n; ++i)
      out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(gen)];
    return out;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string needle = text(4);
    const std::string description = text(12);
    DescriptionSearch search(needle);
    // An empty normal form is found at position 0 of any text, so a search of blanks alone is
    // expected to match.
    const bool want =
        NormalizeDescription(description).find(NormalizeDescription(needle)) != std::string::npos;
    ASSERT_EQ(search.Matches(description), want) << "search " << testing::PrintToString(needle)
                                                 << " in " << testing::PrintToString(description);
  }
}

TEST(Transaction, EffectiveTagAndTransfer) {
  Transaction t;
  t.RuleTag = "housing";
  t.ManualTag = "rent";
  EXPECT_EQ(t.Tag(), "rent");
  // An empty manual tag counts as unset and lets the rule tag through. The transfer mark differs:
  // a manual false is a value of its own and overrides the rule's true.
  t.ManualTag = "";
  EXPECT_EQ(t.Tag(), "housing");
  t.RuleTag = "";
  EXPECT_EQ(t.Tag(), "");

  t.RuleTransfer = true;
  EXPECT_TRUE(t.IsTransfer());
  t.ManualTransfer = false;
  EXPECT_FALSE(t.IsTransfer());
  t.RuleTransfer = false;
  t.ManualTransfer = true;
  EXPECT_TRUE(t.IsTransfer());

  t.AmountMinor = -1250;
  t.MinorDigits = 2;
  EXPECT_EQ(t.FormatAmount(), "-12.50");
}

}  // namespace
}  // namespace orvex::model
