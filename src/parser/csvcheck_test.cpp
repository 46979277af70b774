// The hints check takes from a CSV statement's rows.
#include "parser/csvcheck.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

// UTF-16LE with a byte-order mark of ASCII text.
std::string utf16(std::string_view ascii) {
  // FF FE is the little-endian mark, so the low byte of each character goes first and a zero byte
  // follows: "H" becomes 48 00. That holds only for ASCII input, whose high byte is zero.
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(CheckCSV, Hints) {
  config::CSVConfig base;
  // The cases vary only the text, skip_rows and the encoding; delimiter, date layout and columns
  // stay as set here, so the expected messages can quote one fixed layout.
  base.Delimiter = ";";
  base.SkipRows = 1;
  base.Date = {.Col = 0, .Layout = "02.01.2006"};
  base.Description = {.Col = 1};
  base.Amount = config::Column{.Col = 2};
  struct Case {
    std::string name, text;
    // Overrides base.SkipRows for the case. A hint's row is always this value plus one, as in the
    // "two rows" case, where 0 gives row 1.
    int64_t skip;
    std::vector<std::pair<int64_t, std::string>> want;
    // Left empty, no decoder is opened and the reader takes the bytes as they are.
    std::string encoding = "";
  };
  // clang-format off
  const Case cases[] = {
      {"clean", "Date;Text;Amount\n02.01.2024;A;-1.50\n", 1, {}},
      {"a later bad row is parsing's business", "Date;Text;Amount\n02.01.2024;A;-1.50\nTotal;;-1.50\n", 1, {}},
      {"a preamble, rows counted as parsing counts them", "Bank export\n\nDate;Text;Amount\n02.01.2024;A;-1.50\n", 1,
       {{2, "row 2 comes before the first transaction (\"Date\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}},
      {"two rows", "Bank export\nDate;Text;Amount\n02.01.2024;A;-1.50\n", 0,
       {{1, "rows 1 to 2 come before the first transaction (\"Bank export\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}},
      {"a transaction skipped is the parser's warning", "02.01.2024;A;-1.50\n03.01.2024;B;-2.50\n", 1, {}},
      {"a preamble in another encoding", "Kontoausz\xFCge\nDatum;Empf\xE4nger;Betrag\n02.01.2024;A;-1.50\n", 1,
       {{2, "row 2 comes before the first transaction (\"Datum\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}, "latin1"},
      {"UTF-16 with its byte-order mark", utf16("H\nH\n02.01.2024;A;1\n"), 1,
       {{2, "row 2 comes before the first transaction (\"H\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}, "UTF-16"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    const std::string path = (tmp.path / "s.csv").string();
    testutil::WriteFile(path, c.text);
    config::CSVConfig cfg = base;
    cfg.SkipRows = c.skip;
    cfg.Encoding = c.encoding;
    auto hints = CheckCSV(path, cfg);
    // The assertion ends the test at a failed result, because the loop below dereferences hints.
    ASSERT_TRUE(hints) << hints.error().message;
    // Hints are flattened to pairs so that they compare directly with the expected list, in order
    // and including the full message.
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& h : *hints)
      got.emplace_back(h.Row, h.Message);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
