// ParseAmount against the documented examples and the edges of its range.
#include "parser/amount.h"

#include <gtest/gtest.h>

namespace orvex::parser {
namespace {

// Checks either the minor-unit value or the whole error message that a text gives. One table holds
// texts that must parse, a second holds texts that must fail, and the last test reads one text
// under several thousands arguments to show that the result stays the same. Rows share no state,
// so they can be added or moved freely, and the name of each row is put in the failure trace.
TEST(ParseAmount, Values) {
  struct Case {
    const char* name;
    std::string text;
    std::string decimal;
    int digits;
    int64_t want;
  };
  // At 2 digits "12.345" has whole 12, fraction 34 and first dropped digit 5, so it gives 12 * 100
  // + 35 = 1235. Only that first dropped digit decides: "0.12499" drops a 4 and stays 12. In
  // "0.995" the fraction 99 becomes 100 and carries into the whole part. Brackets and a trailing
  // minus set the sign while other minuses flip it, so "(12.50-)" is negative but "(-5)" and "-5-"
  // are positive.
  const Case cases[] = {
      {"comma decimal with dot grouping", "1.234,56", ",", 2, 123456},
      {"dot decimal with comma grouping", "1,234.56", ".", 2, 123456},
      {"empty decimal means dot", "1,234.56", "", 2, 123456},
      {"spaces and currency code", "1 234,50 EUR", ",", 2, 123450},
      {"dots as grouping", "1.234.567", ",", 2, 123456700},
      {"brackets", "(12.50)", ".", 2, -1250},
      {"trailing minus", "12.50-", ".", 2, -1250},
      {"trailing minus inside brackets sets", "(12.50-)", ".", 2, -1250},
      {"minus sign U+2212", "\u221212,00", ",", 2, -1200},
      {"explicit plus", "+3,00", ",", 2, 300},
      {"currency sign", "\u20ac5.00", ".", 2, 500},
      {"no whole part", ".5", ".", 2, 50},
      {"no fraction digits", "5.", ".", 2, 500},
      {"letters dropped", "1e5", ".", 2, 1500},
      {"three digits at 0", "12.345", ".", 0, 12},
      {"three digits at 3", "12.345", ".", 3, 12345},
      {"three digits at 2 rounds", "12.345", ".", 2, 1235},
      {"half rounds up at 0", "12.5", ".", 0, 13},
      {"below half at 0", "12.49", ".", 0, 12},
      {"one digit decides", "0.12499", ".", 2, 12},
      {"round into whole", "0.995", ".", 2, 100},
      {"round 0.125", "0.125", ".", 2, 13},
      {"symmetric rounding", "-0.125", ".", 2, -13},
      {"pad fraction", "12.5", ".", 2, 1250},
      {"integer", "12", ".", 2, 1200},
      {"12.34 at 2", "12.34", ".", 2, 1234},
      {"12.34 at 0", "12.34", ".", 0, 12},
      {"12.34 at 3", "12.34", ".", 3, 12340},
      {"two-character separator never matches", "12.50", "..", 2, 125000},
      {"minus inside brackets flips back", "(-5)", ".", 2, 500},
      {"leading and trailing minus", "-5-", ".", 2, 500},
      {"minus before brackets", "-(5)", ".", 2, -500},
      {"unclosed bracket dropped", "(5", ".", 2, 500},
      {"lone closing bracket dropped", "5)", ".", 2, 500},
      {"unicode white space trimmed", "\u00a0\u3000 7.10\u202f\t", ".", 2, 710},
      {"invalid byte dropped",
       "1\xff"
       "2",
       ".", 2, 1200},
      {"invalid byte never a separator",
       "1\xff"
       "5",
       "\xff", 2, 1500},
      {"non-ASCII separator", "12\u00b75", "\u00b7", 2, 1250},
      {"a digit is never the separator", "1.5", "1", 2, 1500},
      {"negative digits like zero", "12.5", ".", -1, 13},
      {"negative zero", "-0.00", ".", 2, 0},
      {"8 digits", "0.12345678", ".", 8, 12345678},
      {"largest whole at 0", "9223372036854775807", ".", 0, INT64_MAX},
      {"largest at 2", "92233720368547758.07", ".", 2, INT64_MAX},
      {"most negative magnitude less one", "-92233720368547758.07", ".", 2, -INT64_MAX},
      {"leading zeros", "000000000000000000000001.00", ".", 2, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseAmount(c.text, c.decimal, "", c.digits);
    // The assertion leaves the whole test at the first text that fails to parse, before the result
    // is dereferenced; a wrong value only marks its row and the loop goes on.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseAmount, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string decimal;
    int digits;
    // The whole message, with the amount quoted as it was passed in, before any trimming.
    std::string want;
  };
  // Some rows fix the order of the checks. "99999999999999999999.1.2" is both too large and has
  // two separators, and the separators are reported. The range rows sit just past the limit:
  // 92233720368547758.08 scales to 9223372036854775808, one above INT64_MAX, and
  // 9223372036854775807.5 at 0 digits overflows only when the 5 rounds up.
  const Case cases[] = {
      {"empty", "", ".", 2, "empty amount"},
      {"only spaces", "   \u00a0", ".", 2, "empty amount"},
      {"letters", "abc", ".", 2, "cannot parse amount \"abc\""},
      {"lone separator", ".", ".", 2, "cannot parse amount \".\""},
      {"untrimmed in message", " EUR . ", ".", 2, "cannot parse amount \" EUR . \""},
      {"empty brackets", "()", ".", 2, "cannot parse amount \"()\""},
      {"only minus", "-", ".", 2, "cannot parse amount \"-\""},
      {"a long cell shown in part", std::string(300, 'x'), ".", 2,
       "cannot parse amount \"" + std::string(200, 'x') + "\u2026\""},
      {"two separators", "1.234.567", ".", 2,
       "cannot parse amount \"1.234.567\": multiple decimal separators"},
      {"two separators, no digits", "..", ".", 2,
       "cannot parse amount \"..\": multiple decimal separators"},
      {"separators checked before range", "99999999999999999999.1.2", ".", 2,
       "cannot parse amount \"99999999999999999999.1.2\": multiple decimal separators"},
      {"whole part beyond int64", "9223372036854775808", ".", 0,
       "cannot parse amount \"9223372036854775808\": value out of range"},
      {"scaled value beyond int64", "92233720368547758.08", ".", 2,
       "cannot parse amount \"92233720368547758.08\": value out of range"},
      {"whole part scaled beyond int64", "100000000000000000", ".", 2,
       "cannot parse amount \"100000000000000000\": value out of range"},
      {"rounding beyond int64", "9223372036854775807.5", ".", 0,
       "cannot parse amount \"9223372036854775807.5\": value out of range"},
      {"scale beyond int64", "1", ".", 19, "cannot parse amount \"1\": value out of range"},
      {"control character quoted", "x\ty\n", ".", 2, "cannot parse amount \"x\\ty\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseAmount(c.text, c.decimal, ",", c.digits);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

// The apostrophe is neither a digit, a minus nor the decimal comma, so it is dropped whatever the
// thousands argument says: whole 1234 and fraction 56 give 123456. The list includes "," too,
// which is also the decimal here.
TEST(ParseAmount, ThousandsSeparatorHasNoEffect) {
  for (const char* thousands : {"", ".", ",", " ", "'"}) {
    SCOPED_TRACE(thousands);
    auto got = ParseAmount("1'234,56", ",", thousands, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 123456);
  }
}

}  // namespace
}  // namespace orvex::parser
