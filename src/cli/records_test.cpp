// The machine formats: header rows, quoting and escaping, typed JSON values,
// invalid UTF-8 kept out of JSON, and the empty document of each format.
#include "cli/records.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvex::cli {
namespace {

// Renders rows under four fixed field names, so each row in the table below has to hold four
// values. The text is read after Finish, because the JSON array is complete only then.
std::string write(Format f, const std::vector<std::vector<Value>>& rows) {
  std::ostringstream out;
  RecordWriter w(out, f, {"text", "n", "flag", "opt"});
  // EXPECT is used because the ASSERT macros cannot stand in a function that returns a value. A
  // refused row is reported and the rest are still written.
  for (const auto& r : rows)
    EXPECT_TRUE(w.Row(r).has_value());
  w.Finish();
  return out.str();
}

// Compares whole outputs byte for byte, line ends included: CSV lines end in \r\n, TSV and JSON
// lines in \n. The spreadsheet case shows that a leading sign alone does not decide: "-rent" gains
// an apostrophe, while "-45.67" is a number and stays as it is.
TEST(Records, Formats) {
  // The second row has a comma, quotes, a newline, a tab and a backslash, which the formats treat
  // differently. The third has a valid two-byte character, an invalid byte and a control
  // character, and its number is 2^53 + 1, which a double cannot hold, so a detour through
  // floating point would show.
  const std::vector<std::vector<Value>> rows = {
      {std::string_view("plain"), int64_t{-5}, true, nullptr},
      {std::string_view("a,b \"q\"\nnext\ttab\\"), int64_t{0}, false, std::string_view("x")},
      {std::string_view("caf\xc3\xa9 \xff\x01"), int64_t{9007199254740993}, false, nullptr},
  };
  struct Case {
    std::string name;
    Format format;
    std::vector<std::vector<Value>> rows;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"csv", Format::CSV, rows,
       "text,n,flag,opt\r\n"
       "plain,-5,true,\r\n"
       "\"a,b \"\"q\"\"\nnext\ttab\\\",0,false,x\r\n"
       "caf\xc3\xa9 \xff\x01,9007199254740993,false,\r\n"},
      {"tsv", Format::TSV, rows,
       "text\tn\tflag\topt\n"
       "plain\t-5\ttrue\t\n"
       "a,b \"q\"\\nnext\\ttab\\\\\t0\tfalse\tx\n"
       "caf\xc3\xa9 \xff\x01\t9007199254740993\tfalse\t\n"},
      {"json", Format::JSON, rows,
       "[\n"
       "{\"text\":\"plain\",\"n\":-5,\"flag\":true,\"opt\":null},\n"
       "{\"text\":\"a,b \\\"q\\\"\\nnext\\ttab\\\\\",\"n\":0,\"flag\":false,\"opt\":\"x\"},\n"
       "{\"text\":\"caf\xc3\xa9 \xef\xbf\xbd\\u0001\",\"n\":9007199254740993,\"flag\":false,\"opt\":null}\n"
       "]\n"},
      {"csv for a spreadsheet", Format::SafeCSV,
       {{std::string_view("=HYPERLINK(\"x\")"), int64_t{-5}, true, std::string_view("-45.67")},
        {std::string_view("+1 call"), int64_t{0}, false, std::string_view("@SUM(A1)")},
        {std::string_view("-rent"), int64_t{1}, false, std::string_view("\tx")},
        {std::string_view("plain = fine"), int64_t{2}, false, std::string_view("-3")}},
       "text,n,flag,opt\r\n"
       "\"'=HYPERLINK(\"\"x\"\")\",-5,true,-45.67\r\n"
       "'+1 call,0,false,'@SUM(A1)\r\n"
       "'-rent,1,false,'\tx\r\n"
       "plain = fine,2,false,-3\r\n"},
      {"csv, no rows",  Format::CSV,  {}, "text,n,flag,opt\r\n"},
      {"tsv, no rows",  Format::TSV,  {}, "text\tn\tflag\topt\n"},
      {"json, no rows", Format::JSON, {}, "[]\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(c.format, c.rows), c.want);
  }
}

// A refused row must leave no partial text behind and must not spoil the writer, which still has
// to finish a valid empty document.
TEST(Records, RowOfAnotherSizeIsRefusedAndNotWritten) {
  const std::vector<Value> tooFew = {std::string_view("a"), int64_t{1}, true};
  const std::vector<Value> tooMany = {std::string_view("a"), int64_t{1}, true, nullptr, nullptr};
  for (Format f : {Format::CSV, Format::TSV, Format::JSON}) {
    SCOPED_TRACE(static_cast<int>(f));
    std::ostringstream out;
    RecordWriter w(out, f, {"text", "n", "flag", "opt"});
    // What the constructor alone wrote. For JSON this has to be empty, since the final check
    // expects the whole "[]\n" to come after it.
    const std::string header = out.str();
    EXPECT_EQ(w.Row(tooFew).error().message, "a record of 3 values for 4 fields");
    EXPECT_EQ(w.Row(tooMany).error().message, "a record of 5 values for 4 fields");
    w.Finish();
    EXPECT_EQ(out.str(), header + (f == Format::JSON ? "[]\n" : ""));
  }
}

// An absent value means Text, and names are matched with their case: "csv-safe" is accepted, "CSV"
// is refused with the full list of choices.
TEST(Records, parseFormat) {
  EXPECT_EQ(parseFormat("").value(), Format::Text);
  EXPECT_EQ(parseFormat("text").value(), Format::Text);
  EXPECT_EQ(parseFormat("json").value(), Format::JSON);
  EXPECT_EQ(parseFormat("csv-safe").value(), Format::SafeCSV);
  EXPECT_EQ(parseFormat("CSV").error().message,
            "invalid value \"CSV\" for --format: expected text, csv, csv-safe, tsv or json");
}

}  // namespace
}  // namespace orvex::cli
