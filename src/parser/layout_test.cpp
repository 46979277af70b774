// Reference-date layouts against the conformance vectors and the failure
// texts that callers wrap.
#include "parser/layout.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

// Runs each vector from the shared JSON file through ParseDate. A case gives either a date or the
// flag that reading must fail.
TEST(ParseDate, Conformance) {
  const auto cases = testutil::LoadJSON("conformance/layouts.json");
  // An empty file would run the loop zero times and pass, so it fails here instead.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string layout = c["layout"], input = c["input"];
    SCOPED_TRACE(layout + " <- " + input);
    auto got = ParseDate(layout, input);
    // A vector without an "error" key counts as one that must parse, and then needs a "date". The
    // dereference of `got` is evaluated just when the expectation fails, that is, when it holds a
    // value.
    if (c.value("error", false)) {
      EXPECT_FALSE(got) << *got;
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c["date"].get<std::string>());
    }
  }
}

TEST(ParseDate, More) {
  struct Case {
    std::string layout, input, want;
  };
  // These pin what is lenient or filled in. A missing month or day becomes 1, so "Feb 2024" gives
  // 2024-02-01, and a missing year becomes 0000. Fractional seconds are accepted after the seconds
  // even when the layout has none.
  const Case cases[] = {
      {"_2006-01-02", "_2024-03-05", "2024-03-05"},
      {"15:04:05", "14:22:10", "0000-01-01"},
      {"2006-01-02 15:04:05", "2024-03-05 14:22:10.123", "2024-03-05"},
      {"2006-01-02 15:04:05.000", "2024-03-05 14:22:10.123", "2024-03-05"},
      {"2006-01-02 15:04:05.999", "2024-03-05 14:22:10", "2024-03-05"},
      {"2006-01-02 MST", "2024-03-05 UTC", "2024-03-05"},
      {"2006-01-02 MST", "2024-03-05 GMT+1", "2024-03-05"},
      {"2006-01-02 3pm", "2024-03-05 3am", "2024-03-05"},
      {"Jan 2006", "Feb 2024", "2024-02-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + " <- " + c.input);
    auto got = ParseDate(c.layout, c.input);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseDate, FailureTexts) {
  struct Case {
    std::string layout, input, want;
  };
  // A mismatch quotes the text still unread beside the layout piece it failed on: in "2024/03/05"
  // the year is consumed, so "/03/05" stands against "-". Range and extra-text failures leave the
  // layout out.
  const Case cases[] = {
      {"2006-01-02", "5.3.2024",
       "parsing time \"5.3.2024\" as \"2006-01-02\": cannot parse \"5.3.2024\" as \"2006\""},
      {"2006-01-02", "2024/03/05",
       "parsing time \"2024/03/05\" as \"2006-01-02\": cannot parse \"/03/05\" as \"-\""},
      {"02.01.2006", "31.02.2024", "parsing time \"31.02.2024\": day out of range"},
      {"02.01.2006", "15.13.2024", "parsing time \"15.13.2024\": month out of range"},
      {"2006-01-02", "2024-12-31 10:00",
       "parsing time \"2024-12-31 10:00\": extra text: \" 10:00\""},
      {"2006-01-02 15:04", "2024-12-31 24:00",
       "parsing time \"2024-12-31 24:00\": hour out of range"},
      {"2006-01-02 15:04 PM", "2024-12-31 11:00 pm",
       "parsing time \"2024-12-31 11:00 pm\" as \"2006-01-02 15:04 PM\": cannot parse \"pm\" as "
       "\"PM\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + " <- " + c.input);
    auto got = ParseDate(c.layout, c.input);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want);
  }
}

// Layouts written in the notations people know from elsewhere, and the
// reference layout they mean; reference layouts themselves are left alone.
TEST(ReferenceLayoutOf, OtherNotations) {
  // An empty `want` covers both a reference layout and an unknown directive such as "%Q". The
  // meaning of MM depends on its place: the month in "DD.MM.YYYY", the minutes after "HH:".
  struct Case {
    std::string_view layout, want;
  };
  // clang-format off
  const Case cases[] = {
      {"%d.%m.%Y", "02.01.2006"}, {"%Y-%m-%d", "2006-01-02"}, {"%m/%d/%y", "01/02/06"},
      {"%d %b %Y %H:%M", "02 Jan 2006 15:04"}, {"%F", "2006-01-02"}, {"%d%%", "02%"},
      {"%Q", ""},
      {"DD.MM.YYYY", "02.01.2006"}, {"yyyy-mm-dd", "2006-01-02"}, {"D/M/YY", "2/1/06"},
      {"DD.MM.YYYY HH:MM:SS", "02.01.2006 15:04:05"}, {"DD MMM YYYY", "02 Jan 2006"},
      {"02.01.2006", ""}, {"02 Jan 2006", ""}, {"Jan _2", ""}, {"Date", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(ReferenceLayoutOf(c.layout), c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
