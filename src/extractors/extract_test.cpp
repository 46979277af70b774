// Amounts, dates, text clean-up, account selection and the output CSV.
#include "extractors/extract.h"

#include <gtest/gtest.h>

namespace orvex::extractors {
namespace {

// Runs the same kinds of text through the three styles, as one text can mean different things:
// "1,006" is refused as LastMark, while "1,234" as Guess is 1234. A row with an empty wanted text
// expects a failure, which works because a successful result always holds at least one digit.
TEST(NormalizeAmount, Forms) {
  struct Case {
    std::string_view text;
    DecimalMark mark;
    std::string_view want;  // empty: fails
  } cases[] = {
      // clang-format off
      {"-42.10",       DecimalMark::Point,    "-42.10"},
      {"+7",           DecimalMark::Point,    "7"},
      {" 0012.5 ",     DecimalMark::Point,    "12.5"},
      {".5",           DecimalMark::Point,    "0.5"},
      {"-0.00",        DecimalMark::Point,    "0.00"},
      {"1,5",          DecimalMark::Point,    ""},
      {"1.2.3",        DecimalMark::Point,    ""},
      {"",             DecimalMark::Point,    ""},
      {"-",            DecimalMark::Point,    ""},
      {"12a",          DecimalMark::Point,    ""},
      {"1e3",          DecimalMark::Point,    ""},
      {"1 000",        DecimalMark::Point,    ""},
      // A lone mark is the decimal mark, except a comma that may group thousands.
      {"-19,99",       DecimalMark::LastMark, "-19.99"},
      {"19.99",        DecimalMark::LastMark, "19.99"},
      {"1.006",        DecimalMark::LastMark, "1.006"},
      {"1,0065",       DecimalMark::LastMark, "1.0065"},
      {"5.",           DecimalMark::LastMark, "5"},
      {"1,006",        DecimalMark::LastMark, ""},
      // With grouping the last mark is the decimal one when one or two digits follow.
      {"-1.006,60",    DecimalMark::LastMark, "-1006.60"},
      {"-1,006.60",    DecimalMark::LastMark, "-1006.60"},
      {"+1 006,60",    DecimalMark::LastMark, "1006.60"},
      {"1\xC2\xA0" "006,6", DecimalMark::LastMark, "1006.6"},  // a no-break space
      {"12 345 678.9", DecimalMark::LastMark, "12345678.9"},
      {"1.234.567,89", DecimalMark::LastMark, "1234567.89"},
      {"1 006",        DecimalMark::LastMark, "1006"},
      {"1,006,600",    DecimalMark::LastMark, ""},
      {"1.006,600",    DecimalMark::LastMark, ""},
      {"1.006,",       DecimalMark::LastMark, ""},
      {"1,006,60",     DecimalMark::LastMark, ""},
      {"1.00.60",      DecimalMark::LastMark, ""},
      {"10 06,60",     DecimalMark::LastMark, ""},
      {"1234 567,5",   DecimalMark::LastMark, ""},
      {"1'006.60",     DecimalMark::LastMark, ""},
      {"-1,234.56",    DecimalMark::Guess,    "-1234.56"},
      {"-1.234,56",    DecimalMark::Guess,    "-1234.56"},
      {"1,234",        DecimalMark::Guess,    "1234"},
      {"12,50",        DecimalMark::Guess,    "12.50"},
      {"1.234",        DecimalMark::Guess,    "1.234"},
      {"1,234,567",    DecimalMark::Guess,    "1234567"},
      {"1.234.567,8",  DecimalMark::Guess,    "1234567.8"},
      {"1'234.50",     DecimalMark::Guess,    "1234.50"},
      {"1 234,50",     DecimalMark::Guess,    "1234.50"},
      {"1,234.56.7",   DecimalMark::Guess,    ""},
      {"1.234,56,7",   DecimalMark::Guess,    ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = NormalizeAmount(c.text, c.mark);
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      // The message must quote the text as it was passed in, not the trimmed or unsigned form the
      // function works on.
      EXPECT_EQ(got.error().message, "invalid amount \"" + std::string(c.text) + "\"");
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
    }
  }
  // The sign is left in the text here and refused like any other foreign character, though the
  // same amount passes with the default.
  EXPECT_FALSE(NormalizeAmount("-5.00", DecimalMark::Point, /*allowSign=*/false));
}

// Zero is the special case: "0.00" must not become "-0.00", which would differ as text from the
// unsigned zero that NormalizeAmount gives.
TEST(Negate, FlipsSignKeepsZeroUnsigned) {
  EXPECT_EQ(Negate("12.50"), "-12.50");
  EXPECT_EQ(Negate("-12.50"), "12.50");
  EXPECT_EQ(Negate("0.00"), "0.00");
}

// 1900 and 2000 cover both sides of the century rule: each is divisible by 100, but only 2000 by
// 400, so only it has a 29 February. Month 13 and day 0 check the range limits.
TEST(ISODate, ChecksTheCalendar) {
  EXPECT_EQ(ISODate(2024, 2, 29), "2024-02-29");
  EXPECT_EQ(ISODate(2023, 2, 29), "");
  EXPECT_EQ(ISODate(1900, 2, 29), "");
  EXPECT_EQ(ISODate(2000, 2, 29), "2000-02-29");
  EXPECT_EQ(ISODate(2024, 4, 31), "");
  EXPECT_EQ(ISODate(2024, 13, 1), "");
  EXPECT_EQ(ISODate(2024, 1, 0), "");
}

// Each record but the first and last holds one of the characters that force quotes. A line break
// stays inside the quoted field, so one record can span two lines of output. An empty field is
// written as nothing between its commas, and no records give an empty text without a header.
TEST(FormatCSV, QuotesOnlyWhereNeeded) {
  std::vector<Record> rs = {
      {"2024-01-02", "PLAIN TEXT", "-1.00"},
      {"2024-01-03", "SMITH, SONS", "2"},
      {"2024-01-04", "SAY \"HI\"", "3"},
      {"2024-01-05", "TWO\nLINES", "4"},
      {"2024-01-06", "", "5"},
  };
  EXPECT_EQ(FormatCSV(rs),
            "2024-01-02,PLAIN TEXT,-1.00\n"
            "2024-01-03,\"SMITH, SONS\",2\n"
            "2024-01-04,\"SAY \"\"HI\"\"\",3\n"
            "2024-01-05,\"TWO\nLINES\",4\n"
            "2024-01-06,,5\n");
  EXPECT_EQ(FormatCSV({}), "");
}

// In "Caf\xE9 \x80" the byte E9 starts no valid UTF-8 sequence before a space, so the whole text
// is read as Windows-1252: E9 becomes C3 A9 and 80 the euro sign, E2 82 AC. The byte 81 has no
// character there and gives U+FFFD.
TEST(Text, CharsetsSpacesAndDescriptions) {
  EXPECT_EQ(ToUTF8("Caf\xC3\xA9"), "Caf\xC3\xA9");                // already UTF-8
  EXPECT_EQ(ToUTF8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");  // Windows-1252
  EXPECT_EQ(ToUTF8("\x81"), "\xEF\xBF\xBD");                      // unassigned in 1252
  EXPECT_EQ(CleanText("  FARE\r\n    COLOGNE \t BONN "), "FARE COLOGNE BONN");
  EXPECT_EQ(JoinDescription("NAME", "MEMO"), "NAME - MEMO");
  EXPECT_EQ(JoinDescription("SAME", "SAME"), "SAME");
  EXPECT_EQ(JoinDescription("", "MEMO"), "MEMO");
  EXPECT_EQ(JoinDescription("NAME", ""), "NAME");
}

TEST(SelectAccount, OneAccountOrTheChosenOne) {
  // Builds a new list for each call, since SelectAccount moves records out of the one it gets.
  // Account A appears twice, around B, to show that ids are listed once and that both of its
  // statements are joined in file order.
  auto two = [] {
    return std::vector<Statement>{{"A", {{"2024-01-01", "a1", "1"}}},
                                  {"B", {{"2024-01-02", "b1", "2"}}},
                                  {"A", {{"2024-02-01", "a2", "3"}}}};
  };
  auto all = SelectAccount(two(), "");
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message,
            "the file holds statements of several accounts [A B]; choose one with --account");
  auto a = SelectAccount(two(), "A");
  ASSERT_TRUE(a);
  EXPECT_EQ(FormatCSV(*a), "2024-01-01,a1,1\n2024-02-01,a2,3\n");
  auto c = SelectAccount(two(), "C");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "no statement of account \"C\" in the file (it holds [A B])");
  // An empty id counts as an account of its own and is shown as "(no id)". Neither statement has
  // any records, so the refusal depends on the ids alone.
  auto unnamed = SelectAccount({{"", {}}, {"X", {}}}, "");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message,
            "the file holds statements of several accounts [(no id) X]; choose one with --account");
  // No statements and no wanted account is a success with no records, not an error.
  auto none = SelectAccount({}, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace orvex::extractors
