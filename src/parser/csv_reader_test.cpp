// The CSV reader against the conformance vectors, from memory and from a
// stream, plus records larger than the stream's read buffer.
#include "parser/csv_reader.h"

#include <map>

#include <gtest/gtest.h>

#include <memory>

#include "base/quote.h"
#include "base/utf8.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using Records = std::vector<std::vector<std::string>>;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, fileCloser>;

// Only the first code point of the string counts. An empty string becomes NUL, which the reader
// refuses as a separator, so such a case ends in an error on the first Read.
char32_t separatorOf(const std::string& s) {
  std::size_t pos = 0;
  return s.empty() ? U'\0' : DecodeRune(s, pos);
}

// Collects records until Read returns false. On a failure the records already gathered are dropped
// and the error alone is returned; readUntilFailure is the helper that keeps their count.
Result<Records> readAll(CSVReader& r) {
  Records out;
  std::vector<std::string> fields;
  for (;;) {
    auto more = r.Read(fields);
    if (!more)
      return std::unexpected(more.error());
    if (!*more)
      return out;
    // Copied, not moved, so the strings in `fields` keep their storage for the next Read, which
    // overwrites them.
    out.push_back(fields);
  }
}

// The reader only views `text`; that is enough here because it ends with this call and the records
// returned are copies.
Result<Records> readMemory(std::string_view text, char32_t sep) {
  CSVReader r(text, sep);
  return readAll(r);
}

Result<Records> readStream(const testutil::TempDir& dir, std::string_view text, char32_t sep) {
  const auto path = dir.path / "in.csv";
  testutil::WriteFile(path, text);
  // Binary mode, so that CR and LF reach the reader as they were written. The reader does not own
  // the stream; `f` is declared before it and so closes after it is gone.
  File f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return Fail("cannot open test file");
  CSVReader r(f.get(), sep);
  return readAll(r);
}

Result<Records> readStatement(const testutil::TempDir& dir, std::string_view text, char32_t sep) {
  const auto path = dir.path / "in.csv";
  testutil::WriteFile(path, text);
  Statement file(path.string());
  // The statement is opened before the reader gets it, since the reader only calls its Read.
  if (auto st = file.Open(); !st)
    return std::unexpected(st.error());
  CSVReader r(file, sep);
  return readAll(r);
}

// The three ways input reaches the reader: Memory is a single chunk that is never refilled, Stream
// is refilled through fread, and Statement through the statement's own Read.
enum class source { Memory, Stream, Statement };

Result<Records> read(source from, const testutil::TempDir& dir, std::string_view text,
                     char32_t sep) {
  switch (from) {
    case source::Memory:
      return readMemory(text, sep);
    case source::Stream:
      return readStream(dir, text, sep);
    case source::Statement:
      return readStatement(dir, text, sep);
  }
  // Reached only for a value outside the enumerators, as each case above returns.
  return Fail("no source");
}

constexpr source kSources[] = {source::Memory, source::Stream, source::Statement};
const char* sourceName(source s) {
  return s == source::Memory ? "memory" : s == source::Stream ? "stream" : "statement";
}

TEST(CSVReader, Conformance) {
  const auto cases = testutil::LoadJSON("conformance/csv_reader.json");
  // With no vectors the loop below would check nothing and the test would pass.
  ASSERT_FALSE(cases.empty());
  // A carriage return alone ends a line, as old Mac exports end theirs; the
  // vectors take it for data.
  const std::map<std::string, Records> loneCR = {
      {"bare_cr_is_data", {{"a", "b"}, {"c", "d"}}},
      {"only_the_cr_next_to_lf_is_dropped", {{"field1", "field2"}, {"field1", "field2"}, {"", ""}}},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    const std::string name = c["name"];
    SCOPED_TRACE(name);
    const std::string input = c.contains("input_hex")
                                  ? testutil::FromHex(c["input_hex"].get<std::string>())
                                  : c["input"].get<std::string>();
    const char32_t sep = separatorOf(c["delimiter"]);
    for (source from : kSources) {
      SCOPED_TRACE(sourceName(from));
      auto got = read(from, dir, input, sep);
      // The separator is checked in Read before any input is touched, so the error is expected
      // whatever the input holds, and from all three sources.
      if (c.contains("error_kind")) {
        ASSERT_EQ(c["error_kind"], "invalid_separator");
        ASSERT_FALSE(got) << "read " << got->size() << " records";
        continue;
      }
      // ASSERT leaves the whole test at the first input that fails to read, while the EXPECT on
      // the records below lets the remaining sources and vectors run.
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
      if (auto it = loneCR.find(name); it != loneCR.end())
        want = it->second;
      EXPECT_EQ(*got, want);
    }
  }
}

// Files as banks write them: lines ended by a lone CR, quotes inside quoted
// fields that are not doubled, quoting turned off. Each record's fields,
// how many lines it took and whether its quoting looked odd.
TEST(CSVReader, LineEndsAndQuotesBanksWrite) {
  // `lines` and `odd` run parallel to `want`, with one entry per record.
  struct Case {
    std::string name;
    std::string input;
    char32_t sep;
    char quote;
    Records want;
    std::vector<int> lines;
    std::vector<bool> odd;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"lone CR line ends", "h,x\r2024-01-02,a\r2024-01-03,b\r", U',', '"', {{"h", "x"}, {"2024-01-02", "a"}, {"2024-01-03", "b"}}, {1, 1, 1}, {false, false, false}},
      {"CR, LF and CRLF mixed", "a\rb\nc\r\nd", U',', '"', {{"a"}, {"b"}, {"c"}, {"d"}}, {1, 1, 1, 1}, {false, false, false, false}},
      {"a quoted line break of a CR file stays a CR", "\"x\ry\",1\r2,3\r", U',', '"', {{"x\ry", "1"}, {"2", "3"}}, {2, 1}, {false, false}},
      {"quotes the bank did not double", "1,\"UAB \"Naktida\"\",2\n3,4\n", U',', '"', {{"1", "UAB \"Naktida\"", "2"}, {"3", "4"}}, {1, 1}, {true, false}},
      {"doubled quotes stay one quote", "1,\"UAB \"\"Naktida\"\"\",2\n", U',', '"', {{"1", "UAB \"Naktida\"", "2"}}, {1}, {false}},
      {"a field that begins with a quote runs on", "\"Swedbank\" AB\t1\nx\t2\ny\"\t3\n", U'\t', '"', {{"Swedbank\" AB\t1\nx\t2\ny", "3"}}, {3}, {true}},
      {"quoting off", "\"Swedbank\" AB\t1\nx\t2\n", U'\t', '\0', {{"\"Swedbank\" AB", "1"}, {"x", "2"}}, {1, 1}, {false, false}},
      {"another quote character", "'a,b',c\n", U',', '\'', {{"a,b", "c"}}, {1}, {false}},
      {"open at the end", "\"a,b\nc\n", U',', '"', {{"a,b\nc\n"}}, {2}, {true}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSVReader r(std::string_view(c.input), c.sep);
    // Has to come before the first Read; '\0' makes every quote data.
    r.SetQuote(c.quote);
    Records got;
    std::vector<int> lines;
    std::vector<bool> odd;
    std::vector<std::string> fields;
    for (;;) {
      auto more = r.Read(fields);
      ASSERT_TRUE(more) << more.error().message;
      if (!*more)
        break;
      // Lines and OddQuote describe the record read last, so they are collected before the next
      // Read replaces them. In the CR file, the first line leaves its quoted field open, so a
      // second line is read and Lines gives 2 for that record.
      got.push_back(fields);
      lines.push_back(r.Lines());
      odd.push_back(r.OddQuote());
    }
    EXPECT_EQ(got, c.want);
    // Checked apart from the fields, because a record can have the right text and still be
    // miscounted or wrongly flagged: UAB "Naktida" comes out the same from doubled and undoubled
    // quotes, and only the undoubled form is odd.
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(odd, c.odd);
  }
}

// A CR that ends the stream's read buffer: the next read decides between a
// CR LF and a lone CR.
TEST(CSVReader, CRAtTheEndOfARead) {
  testutil::TempDir dir;
  for (const std::string_view after : {"\nb,2\n", "b,2\n"}) {
    // The length tells the two inputs apart: 5 is the one with CR LF, 4 the one with a lone CR.
    SCOPED_TRACE(after.size());
    std::string text(64 * 1024 - 1, 'a');
    text[0] = 'x';
    text[1] = ',';
    text += '\r';
    text += after;
    auto got = readStream(dir, text, U',');
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->size(), 2U);
    // The first line has 64 * 1024 - 1 bytes before its CR; less the 'x' and the comma, 64 * 1024
    // - 3 remain for the second field.
    EXPECT_EQ((*got)[0][1], std::string(64 * 1024 - 3, 'a'));
    EXPECT_EQ((*got)[1], (std::vector<std::string>{"b", "2"}));
  }
}

TEST(CSVReader, InvalidSeparatorMessage) {
  // Constructing the reader reports nothing; the error comes from the first Read.
  auto got = readMemory("a,b\n", U'"');
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "invalid field separator \"\\\"\"");
}

TEST(CSVReader, RecordsLongerThanTheReadBuffer) {
  // Lines and a quoted field spanning several of the stream's read chunks.
  const std::string longPlain(200'000, 'x');
  std::string longQuoted;
  // Each round adds 7 bytes, 210,000 in all, and leaves 5 after parsing, 150,000 in all. That
  // stays below the limits of 1 MiB for a record and 256 KiB for a field; raising the count far
  // enough would turn this into a limit failure.
  for (int i = 0; i < 30'000; ++i)
    longQuoted += "a,b\r\n\"\"";
  // The last record has no line feed, so it is ended by the end of input.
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

// Records read until the end or the first failure, and that failure.
std::pair<std::size_t, std::string> readUntilFailure(CSVReader& r) {
  // `n` counts the records read successfully. An empty message means the input ended without a
  // failure.
  std::vector<std::string> fields;
  for (std::size_t n = 0;; ++n) {
    auto more = r.Read(fields);
    if (!more)
      return {n, more.error().message};
    if (!*more)
      return {n, ""};
  }
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

// How a message shows the clipped start of a cell.
std::string shownAs(std::string_view start) {
  // The ellipsis goes inside the closing quote. `start` is taken as it is, so a caller whose text
  // needs escaping passes it already escaped.
  std::string out = "\"";
  out.append(start);
  out.append("\u2026\"");
  return out;
}

// A runaway record fails after the records before it, with its start quoted,
// and is never read whole; a field has a limit of its own.
TEST(CSVReader, RecordAndFieldLimits) {
  const std::string field(kMaxFieldBytes, 'f');
  // Exactly the limit without its line feed. The line feed counts towards the record, so adding
  // one puts the line a byte over.
  const std::string line(kMaxRecordBytes, 'x');
  const std::string shown = shownAs(std::string(kShownBytes, 'x'));
  // 70,000 fields of 15 bytes and a comma make 1,120,000 bytes, beyond the record limit of
  // 1,048,576 though each field is tiny.
  const std::string fields = repeat("abcdefghijklmno,", 70'000);
  struct Case {
    const char* name;
    std::string text;
    std::size_t records;  // read before the failure
    std::string failure;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a field at the limit",            "a," + field + "\n",                 1, ""},
      {"a field beyond it",               "a\nb," + field + "f\n",             1, "field 2 exceeds 256 KiB: " + shownAs(std::string(kShownBytes, 'f'))},
      {"a line beyond the record limit",  "a\n" + line + "\n",                  1, "record exceeds 1 MiB: " + shown},
      {"the same without a line feed",    line + "x",                           0, "record exceeds 1 MiB: " + shown},
      {"many fields, none too long",      fields + "\n",                        0, "record exceeds 1 MiB: " + shownAs(fields.substr(0, kShownBytes))},
      {"a quoted field over many lines",  std::string("\"").append(kMaxRecordBytes, '\n') + "\"\n", 0,
                                          "record exceeds 1 MiB: " + shownAs("\\\"" + repeat("\\n", kShownBytes - 1))},
  };
  // clang-format on
  testutil::TempDir dir;
  const auto path = dir.path / "in.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(path, c.text);
    // Both readers are made anew for each case, because a reader is not used again after a
    // failure.
    CSVReader memory(c.text, U',');
    Statement file(path.string());
    ASSERT_TRUE(file.Open());
    CSVReader statement(file, U',');
    // Both must stop after the same number of records with the same message, although one sees the
    // text as a single chunk and the other in pieces.
    for (CSVReader* r : {&memory, &statement}) {
      SCOPED_TRACE(r == &memory ? "memory" : "statement");
      const auto [records, failure] = readUntilFailure(*r);
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(failure, c.failure);
    }
  }
}

TEST(CSVReader, FieldsShrinkAndGrowWithTheRecord) {
  CSVReader r(std::string_view("a,b,c\nd\ne,f\n"), U',');
  // Starts longer than any record here: Read has to clear the strings it reuses and cut the vector
  // to 3, then to 1, then grow it again to 2.
  std::vector<std::string> fields{"stale", "stale", "stale", "stale", "stale"};
  const Records want = {{"a", "b", "c"}, {"d"}, {"e", "f"}};
  for (const auto& w : want) {
    auto more = r.Read(fields);
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(fields, w);
  }
  // The end of input is a successful result holding false, not an error.
  auto end = r.Read(fields);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

}  // namespace
}  // namespace orvex::parser
