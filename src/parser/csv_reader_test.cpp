// The CSV reader against the conformance vectors, from memory and from a
// stream, plus records larger than the stream's read buffer.
#include "parser/csv_reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/utf8.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, fileCloser>;

char32_t separatorOf(const std::string& s) {
  std::size_t pos = 0;
  return s.empty() ? U'\0' : DecodeRune(s, pos);
}

Result<Records> readAll(CSVReader& r) {
  Records out;
  std::vector<std::string> fields;
  for (;;) {
    auto more = r.Read(fields);
    if (!more)
      return std::unexpected(more.error());
    if (!*more)
      return out;
    out.push_back(fields);
  }
}

Result<Records> readMemory(std::string_view text, char32_t sep) {
  CSVReader r(text, sep);
  return readAll(r);
}

Result<Records> readStream(const testutil::TempDir& dir, std::string_view text, char32_t sep) {
  const auto path = dir.path / "in.csv";
  testutil::WriteFile(path, text);
  File f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return Fail("cannot open test file");
  CSVReader r(f.get(), sep);
  return readAll(r);
}

TEST(CSVReader, Conformance) {
  const auto cases = testutil::LoadJSON("conformance/csv_reader.json");
  ASSERT_FALSE(cases.empty());
  testutil::TempDir dir;
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    const std::string input = c.contains("input_hex")
                                  ? testutil::FromHex(c["input_hex"].get<std::string>())
                                  : c["input"].get<std::string>();
    const char32_t sep = separatorOf(c["delimiter"]);
    for (bool stream : {false, true}) {
      SCOPED_TRACE(stream ? "stream" : "memory");
      auto got = stream ? readStream(dir, input, sep) : readMemory(input, sep);
      if (c.contains("error_kind")) {
        ASSERT_EQ(c["error_kind"], "invalid_separator");
        ASSERT_FALSE(got) << "read " << got->size() << " records";
        continue;
      }
      ASSERT_TRUE(got) << got.error().message;
      Records want;
      if (c.contains("records_hex")) {
        for (const auto& rec : c["records_hex"]) {
          auto& w = want.emplace_back();
          for (const auto& f : rec)
            w.push_back(testutil::FromHex(f.get<std::string>()));
        }
      } else {
        want = c["records"].get<Records>();
      }
      EXPECT_EQ(*got, want);
    }
  }
}

TEST(CSVReader, InvalidSeparatorMessage) {
  auto got = readMemory("a,b\n", U'"');
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "invalid field separator \"\\\"\"");
}

TEST(CSVReader, RecordsLongerThanTheReadBuffer) {
  // Lines and a quoted field spanning several of the stream's read chunks.
  const std::string longPlain(200'000, 'x');
  std::string longQuoted;
  for (int i = 0; i < 30'000; ++i)
    longQuoted += "a,b\r\n\"\"";
  std::string text = longPlain + ",1\r\n\"" + longQuoted + "\",2\nz,3";
  // Quoted content in the file: the doubled quotes collapse, the CRs before
  // the line feeds are dropped.
  std::string wantQuoted;
  for (int i = 0; i < 30'000; ++i)
    wantQuoted += "a,b\n\"";
  const Records want = {{longPlain, "1"}, {wantQuoted, "2"}, {"z", "3"}};

  testutil::TempDir dir;
  auto got = readStream(dir, text, U',');
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_TRUE(*got == want);  // not printed: megabytes
  auto mem = readMemory(text, U',');
  ASSERT_TRUE(mem);
  EXPECT_TRUE(*mem == want);
}

TEST(CSVReader, FieldsShrinkAndGrowWithTheRecord) {
  CSVReader r(std::string_view("a,b,c\nd\ne,f\n"), U',');
  std::vector<std::string> fields{"stale", "stale", "stale", "stale", "stale"};
  const Records want = {{"a", "b", "c"}, {"d"}, {"e", "f"}};
  for (const auto& w : want) {
    auto more = r.Read(fields);
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(fields, w);
  }
  auto end = r.Read(fields);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
}  // namespace orvex::parser
