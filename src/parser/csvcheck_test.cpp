// The hints check takes from a CSV statement's rows.
#include "parser/csvcheck.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

TEST(OtherDecimal, GroupsAfterTheOtherMark) {
  struct Case {
    std::string text, decimal;
    std::optional<char> want;
  };
  // clang-format off
  const Case cases[] = {
      {"-45,67",    "",  ','},
      {"-45,67",    ".", ','},
      {"1.234,56",  ".", ','},   // the other mark after the decimal one
      {"1,234.56",  ".", std::nullopt},
      {"1,234",     "",  std::nullopt},   // a thousands group
      {"1,234,567", "",  std::nullopt},
      {"12,5",      ".", ','},
      {"-12.50",    ",", '.'},
      {"1.234",     ",", std::nullopt},
      {"1.234,56",  ",", std::nullopt},
      {"-45.67",    ".", std::nullopt},
      {"45",        ".", std::nullopt},
      {"",          ".", std::nullopt},
      {"-45,67",    "'", std::nullopt},   // neither mark is the other of '
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " with " + c.decimal);
    EXPECT_EQ(OtherDecimal(c.text, c.decimal), c.want);
  }
}

TEST(CheckCSV, Hints) {
  config::CSVConfig base;
  base.Delimiter = ";";
  base.SkipRows = 1;
  base.Date = {.Col = 0, .Layout = "02.01.2006"};
  base.Description = {.Col = 1};
  base.Amount = config::Column{.Col = 2};
  struct Case {
    std::string name, text;
    int64_t skip;
    std::vector<std::pair<int64_t, std::string>> want;
  };
  // clang-format off
  const Case cases[] = {
      {"clean", "Date;Text;Amount\n02.01.2024;A;-1.50\n", 1, {}},
      {"wrong decimal", "Date;Text;Amount\n02.01.2024;A;-1,50\n03.01.2024;B;2,00\n\n04.01.2024;C;-3,10\n", 1,
       {{2, "amount \"-1,50\" looks written with decimal \",\", but amount is read with decimal \".\" (and 2 more rows); set decimal = \",\" in [csv.amount]"}}},
      {"a preamble, rows counted as parsing counts them", "Bank export\n\nDate;Text;Amount\n02.01.2024;A;-1.50\n", 1,
       {{2, "row 2 comes before the first transaction (\"Date\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}},
      {"two rows", "Bank export\nDate;Text;Amount\n02.01.2024;A;-1.50\n", 0,
       {{1, "rows 1 to 2 come before the first transaction (\"Bank export\" is no date of layout \"02.01.2006\"), like a header; set skip_rows = 2 in [csv]"}}},
      {"a transaction skipped", "02.01.2024;A;-1.50\n03.01.2024;B;-2.50\n", 1,
       {{1, "skip_rows = 1 skips row 1, which holds a date of layout \"02.01.2006\"; set skip_rows = 0 in [csv] if it is a transaction"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    const std::string path = (tmp.path / "s.csv").string();
    testutil::WriteFile(path, c.text);
    config::CSVConfig cfg = base;
    cfg.SkipRows = c.skip;
    auto hints = CheckCSV(path, cfg);
    ASSERT_TRUE(hints) << hints.error().message;
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& h : *hints)
      got.emplace_back(h.Row, h.Message);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace orvex::parser
