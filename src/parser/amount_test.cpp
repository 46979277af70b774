// ParseAmount against the documented examples and the edges of its range.
#include "parser/amount.h"

#include <gtest/gtest.h>

namespace orvex::parser {
namespace {

// Each row is a text that must be accepted, run through the same call. For "1.234,56" with a comma
// decimal, the dot is passed over, so the whole part reads 1234 and the fraction 56, and 1234 *
// 100 + 56 gives 123456. Rows do not depend on each other, so a new one can go anywhere in the
// table.
TEST(ParseAmount, Values) {
  struct Case {
    const char* name;
    std::string text;
    // Empty stands for a dot. A separator of two characters matches nothing, so in "12.50" read
    // with ".." the dot merely groups: the whole part is 1250 and the result 125000. Digits are
    // tested before the separator, which is why "1.5" read with "1" keeps both its digits and
    // gives 1500.
    std::string decimal;
    // The scale is ten to this power, and a shorter fraction is padded with zeros on the right:
    // 12.34 at 3 digits becomes 12 * 1000 + 340 = 12340.
    int digits;
    // Signed minor units. The magnitude is built as a positive number and negated last, so the
    // lowest value that can come out is -INT64_MAX, not INT64_MIN. The rows ending in 58.07 sit
    // exactly on that limit at 2 digits.
    int64_t want;
  };
  // The pound byte stands in a literal of its own because a hex escape takes in every hex digit
  // that follows: joined to the amount, it would swallow the 5.
  const Case cases[] = {
      {"comma decimal with dot grouping", "1.234,56", ",", 2, 123456},
      {"dot decimal with comma grouping", "1,234.56", ".", 2, 123456},
      {"empty decimal means dot", "1,234.56", "", 2, 123456},
      {"spaces and currency code", "1 234,50 EUR", ",", 2, 123450},
      {"dots as grouping", "1.234.567", ",", 2, 123456700},
      {"brackets", "(12.50)", ".", 2, -1250},
      {"trailing minus", "12.50-", ".", 2, -1250},
      {"minus sign U+2212", "\u221212,00", ",", 2, -1200},
      {"explicit plus", "+3,00", ",", 2, 300},
      {"currency sign", "\u20ac5.00", ".", 2, 500},
      {"no whole part", ".5", ".", 2, 50},
      {"no fraction digits", "5.", ".", 2, 500},
      {"three digits at 3", "12.345", ".", 3, 12345},
      {"pad fraction", "12.5", ".", 2, 1250},
      {"integer", "12", ".", 2, 1200},
      {"12.34 at 2", "12.34", ".", 2, 1234},
      {"12.34 at 3", "12.34", ".", 3, 12340},
      {"two-character separator never matches", "12.50", "..", 2, 125000},
      {"unicode white space trimmed", "\u00a0\u3000 7.10\u202f\t", ".", 2, 710},
      {"non-ASCII separator", "12\u00b75", "\u00b7", 2, 1250},
      {"negative zero", "-0.00", ".", 2, 0},
      {"8 digits", "0.12345678", ".", 8, 12345678},
      {"largest whole at 0", "9223372036854775807", ".", 0, INT64_MAX},
      {"largest at 2", "92233720368547758.07", ".", 2, INT64_MAX},
      {"most negative magnitude less one", "-92233720368547758.07", ".", 2, -INT64_MAX},
      {"leading zeros", "000000000000000000000001.00", ".", 2, 100},
      {"a digit is never the separator", "1.5", "1", 2, 1500},
      {"a Latin-1 pound sign",
       "\xa3"
       "5.00",
       ".", 2, 500},
      {"zeros beyond the minor unit", "12.3400", ".", 2, 1234},
      {"zeros beyond at 0", "12.000", ".", 0, 12},
      {"debit word", "5.00 DR", ".", 2, -500},
      {"credit word", "5.00 CR", ".", 2, 500},
      {"debit word in small letters", "5.00dr", ".", 2, -500},
      {"Soll", "5,00 S", ",", 2, -500},
      {"Haben", "5,00 H", ",", 2, 500},
      {"trailing plus", "5.00+", ".", 2, 500},
      {"code before", "EUR -5.00", ".", 2, -500},
      {"sign before the currency sign", "-\u20ac5.00", ".", 2, -500},
      {"sign after the currency sign", "\u20ac-5.00", ".", 2, -500},
      {"pound after", "5.00 \u00a3", ".", 2, 500},
      {"apostrophe grouping", "CHF 1'234.50", ".", 2, 123450},
      {"narrow no-break space grouping", "1\u202f234,50", ",", 2, 123450},
      {"configured grouping", "1_234.50", ".", 2, 123450},
      {"brackets and a code", "(EUR 5.00)", ".", 2, -500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The underscore is not among the characters that ParseAmount passes over by itself, so
    // "1_234.50" passes only if the configured separator is honoured. No other row contains one,
    // so the argument leaves them unaffected.
    auto got = ParseAmount(c.text, c.decimal, "_", c.digits);
    // An assertion that ends the test, since the next check reads the value and a failed result
    // has none. The error message is fetched only when the assertion fails.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

// Each row must be refused with exactly the given message, which also fixes the order of the
// checks. "99999999999999999999.1.2" both overflows and has two separators, and the separators are
// reported. "-(5)" does not start with a bracket, so it is not taken as a bracketed negative, and
// the bracket is then refused as text beside the number.
TEST(ParseAmount, Failures) {
  struct Case {
    const char* name;
    std::string text;
    // A byte that is not UTF-8 cannot serve as a separator: it decodes to none, so the same byte
    // between digits is still refused.
    std::string decimal;
    // A negative count is treated as 0, so 12.5 at -1 has one place too many. At 19 the scale
    // itself would not fit 64 bits, so even "1" is out of range.
    int digits;
    // The whole message. It quotes the text as passed in, before trimming, with control characters
    // and invalid bytes escaped and a long text cut to 200 characters and an ellipsis.
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"empty", "", ".", 2, "empty amount"},
      {"only spaces", "   \u00a0", ".", 2, "empty amount"},
      {"letters", "abc", ".", 2, "cannot parse amount \"abc\""},
      {"lone separator", ".", ".", 2, "cannot parse amount \".\""},
      {"no digit, a separator that is none", "..", "..", 2, "cannot parse amount \"..\""},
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
      {"a fraction at 0 near the top", "9223372036854775807.5", ".", 0,
       "cannot parse amount \"9223372036854775807.5\": 1 decimal places, more than the account's 0"},
      // Read leniently before, by dropping or rounding what did not fit.
      {"trailing minus inside brackets", "(12.50-)", ".", 2, "cannot parse amount \"(12.50-)\": more than one sign"},
      {"an exponent", "1e5", ".", 2, "cannot parse amount \"1e5\": letters inside the number"},
      {"three digits at 0", "12.345", ".", 0, "cannot parse amount \"12.345\": 3 decimal places, more than the account's 0"},
      {"three digits at 2", "12.345", ".", 2, "cannot parse amount \"12.345\": 3 decimal places, more than the account's 2"},
      {"a half at 0", "12.5", ".", 0, "cannot parse amount \"12.5\": 1 decimal places, more than the account's 0"},
      {"below half at 0", "12.49", ".", 0, "cannot parse amount \"12.49\": 2 decimal places, more than the account's 0"},
      {"five places at 2", "0.12499", ".", 2, "cannot parse amount \"0.12499\": 5 decimal places, more than the account's 2"},
      {"would round into the whole", "0.995", ".", 2, "cannot parse amount \"0.995\": 3 decimal places, more than the account's 2"},
      {"1.005 is no 1.01", "1.005", ".", 2, "cannot parse amount \"1.005\": 3 decimal places, more than the account's 2"},
      {"negative, three places", "-0.125", ".", 2, "cannot parse amount \"-0.125\": 3 decimal places, more than the account's 2"},
      {"12.34 at 0", "12.34", ".", 0, "cannot parse amount \"12.34\": 2 decimal places, more than the account's 0"},
      {"minus inside brackets", "(-5)", ".", 2, "cannot parse amount \"(-5)\": more than one sign"},
      {"leading and trailing minus", "-5-", ".", 2, "cannot parse amount \"-5-\": more than one sign"},
      {"minus before brackets", "-(5)", ".", 2, "cannot parse amount \"-(5)\": unexpected \"(\""},
      {"unclosed bracket", "(5", ".", 2, "cannot parse amount \"(5\": unexpected \"(\""},
      {"lone closing bracket", "5)", ".", 2, "cannot parse amount \"5)\": unexpected \")\""},
      {"invalid byte", "1\xff" "2", ".", 2, "cannot parse amount \"1\\xff2\": unexpected byte \"\\xff\""},
      {"invalid byte never a separator", "1\xff" "5", "\xff", 2, "cannot parse amount \"1\\xff5\": unexpected byte \"\\xff\""},
      {"negative digits like zero", "12.5", ".", -1, "cannot parse amount \"12.5\": 1 decimal places, more than the account's 0"},
      {"the date column by mistake", "2024-01-05", ".", 2, "cannot parse amount \"2024-01-05\": a sign inside the number"},
      {"an exponent", "1e2", ".", 2, "cannot parse amount \"1e2\": letters inside the number"},
      {"a sign between digits", "1-2", ".", 2, "cannot parse amount \"1-2\": a sign inside the number"},
      {"hexadecimal", "0x10", ".", 2, "cannot parse amount \"0x10\": letters inside the number"},
      {"a word that is no code", "5.00 EURO", ".", 2, "cannot parse amount \"5.00 EURO\": \"EURO\" is not a currency code"},
      {"a code in small letters", "5.00 eur", ".", 2, "cannot parse amount \"5.00 eur\": \"eur\" is not a currency code"},
      {"a debit word in front", "DR 5.00", ".", 2, "cannot parse amount \"DR 5.00\": \"DR\" is not a currency code"},
      {"a sign and a debit word", "-5.00 DR", ".", 2, "cannot parse amount \"-5.00 DR\": more than one sign"},
      {"brackets and a trailing minus", "(5.00)-", ".", 2, "cannot parse amount \"(5.00)-\": unexpected \"(\""},
      {"other punctuation", "5#00", ".", 2, "cannot parse amount \"5#00\": unexpected \"#\""},
      {"a slash", "1/2", ".", 2, "cannot parse amount \"1/2\": unexpected \"/\""},
      {"a tab inside", "1\t234", ".", 2, "cannot parse amount \"1\\t234\": unexpected \"\\t\""},
      {"scaled beyond after zeros", "92233720368547758.080", ".", 2, "cannot parse amount \"92233720368547758.080\": value out of range"},

      {"scale beyond int64", "1", ".", 19, "cannot parse amount \"1\": value out of range"},
      {"control character quoted", "x\ty\n", ".", 2, "cannot parse amount \"x\\ty\\n\""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A comma groups digits whether configured or not, so this call and the one below with no
    // separator must both fail.
    auto got = ParseAmount(c.text, c.decimal, ",", c.digits);
    // Stops the test if a value came back, and prints it, because the message compared below
    // exists only in a failed result.
    ASSERT_FALSE(got) << *got;
    // Whatever the grouping separator, it never makes a bad amount good.
    EXPECT_FALSE(ParseAmount(c.text, c.decimal, "", c.digits));
    EXPECT_EQ(got.error().message, c.want);
  }
}

// The apostrophe is passed over under every setting. The telling case is the comma, which is then
// both decimal and thousands separator: the decimal test comes first, so it still starts the
// fraction. The other way round, the digits would run together as 123456 whole units and give
// 12345600.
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
