#include "model/model.h"

#include <gtest/gtest.h>

namespace orvex::model {
namespace {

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeDescription(c.in), c.want);
  }
}

TEST(Transaction, EffectiveTagAndTransfer) {
  Transaction t;
  t.RuleTag = "housing";
  t.ManualTag = "rent";
  EXPECT_EQ(t.Tag(), "rent");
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
