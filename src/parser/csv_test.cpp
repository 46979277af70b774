// The configurable CSV parser: factory checks, record numbering, skipping,
// debit/credit, invert and the row messages, on small files.
#include "parser/csv.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using config::Column;

config::CSVConfig baseConfig() {
  config::CSVConfig c;
  c.Date = Column{.Col = 0, .Layout = "02.01.2006"};
  c.Description = Column{.Col = 1};
  c.Amount = Column{.Col = 2, .Decimal = ","};
  return c;
}

config::Account account(std::optional<config::CSVConfig> csv, int digits = 2) {
  return config::Account{.Slug = "bank",
                         .Currency = "EUR",
                         .MinorDigits = digits,
                         .Parser = "csv",
                         .CSV = std::move(csv)};
}

struct Row {
  std::string date, desc;
  int64_t amount;
  bool operator==(const Row&) const = default;
};

TEST(CSVParserFactory, Validation) {
  struct Case {
    const char* name;
    std::optional<config::CSVConfig> csv;
    std::string want;  // empty: accepted
  };
  auto noAmount = baseConfig();
  noAmount.Amount.reset();
  auto both = baseConfig();
  both.Credit = Column{.Col = 3};
  auto noLayoutAndNoAmount = noAmount;
  noLayoutAndNoAmount.Date.Layout.clear();
  auto noLayout = baseConfig();
  noLayout.Date.Layout.clear();
  auto debitOnly = noAmount;
  debitOnly.Debit = Column{.Col = 2};
  auto creditOnly = noAmount;
  creditOnly.Credit = Column{.Col = 2};
  const Case cases[] = {
      {"no section", std::nullopt, "account bank: parser \"csv\" requires a [csv] section"},
      {"no amount columns", noAmount,
       "account bank: [csv] needs either amount or debit/credit columns"},
      {"amount checked before layout", noLayoutAndNoAmount,
       "account bank: [csv] needs either amount or debit/credit columns"},
      {"amount and credit", both,
       "account bank: [csv] sets both amount and debit/credit; pick one"},
      {"no layout", noLayout,
       "account bank: [csv] date needs a layout, e.g. layout = \"02.01.2006\""},
      {"amount", baseConfig(), ""},
      {"debit alone", debitOnly, ""},
      {"credit alone", creditOnly, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = newCSVParser(account(c.csv));
    if (c.want.empty()) {
      EXPECT_TRUE(p) << p.error().message;
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().message, c.want);
    }
  }
}

class CSVParserTest : public ::testing::Test {
 protected:
  // Parses `content` as a file named in.csv with the given section.
  Result<std::vector<Row>> parse(const config::CSVConfig& cfg, std::string_view content,
                                 int digits = 2) {
    testutil::WriteFile(dir.path / "in.csv", content);
    const auto acct = account(cfg, digits);
    auto p = newCSVParser(acct);
    if (!p)
      return std::unexpected(p.error());
    auto txns = (*p)->Parse(path(), acct);
    if (!txns)
      return std::unexpected(txns.error());
    std::vector<Row> rows;
    for (const auto& t : *txns) {
      EXPECT_TRUE(t.Counterparty.empty());
      EXPECT_TRUE(t.Type.empty());
      EXPECT_FALSE(t.BalanceMinor.has_value());
      rows.push_back({t.Date, t.Description, t.AmountMinor});
    }
    return rows;
  }
  std::string path() const { return (dir.path / "in.csv").string(); }

  testutil::TempDir dir;
};

TEST_F(CSVParserTest, Rows) {
  auto semicolon = baseConfig();
  semicolon.Delimiter = ";";
  semicolon.SkipRows = 1;
  auto tab = baseConfig();
  tab.Delimiter = "\t";
  auto debitCredit = baseConfig();
  debitCredit.Amount.reset();
  debitCredit.Debit = Column{.Col = 2, .Decimal = ","};
  debitCredit.Credit = Column{.Col = 3, .Decimal = ","};
  auto creditOnly = debitCredit;
  creditOnly.Debit.reset();
  auto inverted = baseConfig();
  inverted.Invert = true;
  auto invertedDebit = debitCredit;
  invertedDebit.Invert = true;
  auto skipTwo = baseConfig();
  skipTwo.SkipRows = 2;
  auto multibyte = baseConfig();
  multibyte.Delimiter = "\u00a6";  // broken bar

  struct Case {
    const char* name;
    config::CSVConfig cfg;
    std::string content;
    std::vector<Row> want;
  };
  const Case cases[] = {
      {"header skipped, quoted separator",
       semicolon,
       "Datum;Opis;Znesek\n31.12.2024; Shop \"A\" ;-1.234,56\n01.01.2025;\"Pay; day\";+3,00\n",
       {{"2024-12-31", "Shop \"A\"", -123456}, {"2025-01-01", "Pay; day", 300}}},
      {"crlf, trimmed cells",
       baseConfig(),
       " 05.03.2024 ,\tCafe\u00a0,\"12,50\"\r\n",
       {{"2024-03-05", "Cafe", 1250}}},
      {"tab separator", tab, "05.03.2024\tx\t-1,00\n", {{"2024-03-05", "x", -100}}},
      {"multibyte separator", multibyte, "05.03.2024\u00a6x\u00a62\n", {{"2024-03-05", "x", 200}}},
      {"blank records and empty lines ignored",
       baseConfig(),
       "\n05.03.2024,a,1\n,,\n  , \t,\n\n06.03.2024,b,2\n",
       {{"2024-03-05", "a", 100}, {"2024-03-06", "b", 200}}},
      {"header only", semicolon, "Datum;Opis;Znesek\n", {}},
      {"empty file", baseConfig(), "", {}},
      {"skip counts a blank first record",
       skipTwo,
       ",,\nheader\n05.03.2024,a,1\n",
       {{"2024-03-05", "a", 100}}},
      {"debit sign ignored",
       debitCredit,
       "01.01.2024,a,\"12,50\",\n02.01.2024,b,\"-12,50\", \n",
       {{"2024-01-01", "a", -1250}, {"2024-01-02", "b", -1250}}},
      {"credit sign counts", debitCredit, "01.01.2024,a,,\"-5,00\"\n", {{"2024-01-01", "a", -500}}},
      {"zero debit with credit",
       debitCredit,
       "01.01.2024,a,\"0,00\",\"5,00\"\n",
       {{"2024-01-01", "a", 500}}},
      {"missing debit column counts as zero",
       creditOnly,
       "01.01.2024,a,x,\"5,00\"\n",
       {{"2024-01-01", "a", 500}}},
      {"invert", inverted, "01.01.2024,a,\"5,00\"\n", {{"2024-01-01", "a", -500}}},
      {"invert a debit", invertedDebit, "01.01.2024,a,\"5,00\",\n", {{"2024-01-01", "a", 500}}},
      {"extra and missing fields beyond used columns",
       baseConfig(),
       "01.01.2024,a,1,x,y\n02.01.2024,b,2\n",
       {{"2024-01-01", "a", 100}, {"2024-01-02", "b", 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.cfg, c.content);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(CSVParserTest, MinorDigits) {
  auto cfg = baseConfig();
  cfg.Amount->Decimal = "";
  auto got = parse(cfg, "01.01.2024,a,12.345\n", 3);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, (std::vector<Row>{{"2024-01-01", "a", 12345}}));
}

TEST_F(CSVParserTest, Failures) {
  auto skipOne = baseConfig();
  skipOne.SkipRows = 1;
  auto amountAt3 = baseConfig();
  amountAt3.Amount->Col = 3;
  auto negativeCol = baseConfig();
  negativeCol.Description.Col = -1;
  auto twoChars = baseConfig();
  twoChars.Delimiter = ";;";
  auto quoteSep = baseConfig();
  quoteSep.Delimiter = "\"";
  auto debitCredit = baseConfig();
  debitCredit.Amount.reset();
  debitCredit.Debit = Column{.Col = 2};
  debitCredit.Credit = Column{.Col = 3};
  auto debitBeyond = debitCredit;
  debitBeyond.Debit->Col = 7;
  auto dateBeyond = baseConfig();
  dateBeyond.Date.Col = 5;

  struct Case {
    const char* name;
    config::CSVConfig cfg;
    std::string content;
    std::string want;  // after "PATH: "
  };
  const Case cases[] = {
      {"impossible date", baseConfig(), "31.02.2024,a,1\n",
       "row 1: date \"31.02.2024\" does not match layout \"02.01.2006\""},
      {"untrimmed date cell in message", skipOne, "h\n\n x ,a,1\n",
       "row 2: date \" x \" does not match layout \"02.01.2006\""},
      {"empty amount unchanged", baseConfig(), "01.01.2024,a, \n", "row 1: empty amount"},
      {"bad amount unchanged", baseConfig(), "01.01.2024,a,n/a\n",
       "row 1: cannot parse amount \"n/a\""},
      {"amount column beyond the record", amountAt3, "01.01.2024,a,1\n",
       "row 1: amount column: index 3 out of range, row has 3 columns"},
      {"date column beyond the record", dateBeyond, "01.01.2024,a,1\n",
       "row 1: date column: index 5 out of range, row has 3 columns"},
      {"negative column", negativeCol, "01.01.2024,a,1\n",
       "row 1: description column: index -1 out of range, row has 3 columns"},
      {"both debit and credit", debitCredit, "01.01.2024,a,-1.50,2\n",
       "row 1: both debit (-150) and credit (200) are set"},
      {"debit column beyond the record", debitBeyond, "01.01.2024,a,1,\n",
       "row 1: debit column: index 7 out of range, row has 4 columns"},
      {"bad credit", debitCredit, "01.01.2024,a,,1.2.3\n",
       "row 1: credit column: cannot parse amount \"1.2.3\": multiple decimal separators"},
      {"separator the reader refuses", quoteSep, "01.01.2024,a,1\n",
       "row 1: invalid field separator \"\\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.cfg, c.content);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, path() + ": " + c.want);
  }

  // Checked on every parse, before any row and even for an empty file.
  auto got = parse(twoChars, "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "delimiter \";;\" must be a single character");
}

TEST_F(CSVParserTest, MissingFileFailsWithTheSystemMessage) {
  const auto acct = account(baseConfig());
  auto p = newCSVParser(acct);
  ASSERT_TRUE(p);
  const std::string missing = (dir.path / "gone.csv").string();
  auto got = (*p)->Parse(missing, acct);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "open " + missing + ": No such file or directory");
}

TEST_F(CSVParserTest, ManyRows) {
  std::string content = "Date,Text,Amount\n";
  constexpr int kRows = 20'000;
  for (int i = 0; i < kRows; ++i) {
    content += fmt::format("{:02d}.{:02d}.2024,payment number {},\"-{},{:02d}\"\n", i % 28 + 1,
                           i % 12 + 1, i, i, i % 100);
  }
  auto cfg = baseConfig();
  cfg.SkipRows = 1;
  auto got = parse(cfg, content);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ((*got)[12345], (Row{"2024-10-26", "payment number 12345", -1234545}));
}

}  // namespace
}  // namespace orvex::parser
