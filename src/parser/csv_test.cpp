// The configurable CSV parser: factory checks, record numbering, skipping,
// debit/credit, invert and the row messages, on small files.
#include "parser/csv.h"

#include <gtest/gtest.h>

#include <span>

#include "base/utf8.h"
#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

using config::Column;

// Base section for the comma-separated test files. Column indexes count from zero, so a record
// reads date, description, amount. Because the decimal separator is a comma too, an amount with
// decimals has to be quoted in such a file, as in "12,50". A change here shifts the expectations
// of nearly the whole suite.
config::CSVConfig baseConfig() {
  config::CSVConfig c;
  // The layout is a sample date rather than a set of letters: 02 marks the day, 01 the month and
  // 2006 the year. With it "31.12.2024" comes out as "2024-12-31".
  c.Date = Column{.Col = 0, .Layout = "02.01.2006"};
  c.Description = Column{.Col = 1};
  c.Amount = Column{.Col = 2, .Decimal = ","};
  return c;
}

// Wraps a section in an account. Passing std::nullopt gives an account without a section, which
// the factory has to refuse. The slug "bank" is what the expected factory messages begin with, and
// digits decides the scale of the stored amounts: with 2, "12,50" becomes 1250.
config::Account account(std::optional<config::CSVConfig> csv, int digits = 2) {
  return config::Account{.Slug = "bank",
                         .Currency = "EUR",
                         .MinorDigits = digits,
                         .Parser = "csv",
                         .CSV = std::move(csv)};
}

// The part of a transaction that the tests compare by default. The amount is signed and in minor
// units, negative for money out. The defaulted comparison is what lets EXPECT_EQ work on whole
// vectors, so row order counts as well.
struct Row {
  std::string date, desc;
  int64_t amount;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Row. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.date << " " << r.desc << " " << r.amount;
}

// A row with the fields that only the optional columns fill.
struct FullRow {
  std::string date, desc;
  int64_t amount;
  std::string counterparty, type;
  // Empty when the statement gives no balance, which must stay distinct from a balance of 0.
  std::optional<int64_t> balance;
  bool operator==(const FullRow&) const = default;
};

// Prints "none" for an absent balance, so that a failure message doesn't confuse it with a balance
// of zero.
void PrintTo(const FullRow& r, std::ostream* os) {
  *os << r.date << " " << r.desc << " " << r.amount << " cp=" << r.counterparty
      << " type=" << r.type << " balance=" << (r.balance ? std::to_string(*r.balance) : "none");
}

// baseConfig() with one change.
template <class F>
config::CSVConfig with(F edit) {
  // Each call edits its own fresh copy, so one test's change can't leak into another. The edit
  // runs before this function returns, which is why callers may pass lambdas that capture their
  // locals by reference.
  auto c = baseConfig();
  edit(c);
  return c;
}

// UTF-16LE bytes of UTF-8 text.
std::string utf16le(std::string_view s) {
  std::string out;
  // Writes one 16-bit unit with the low byte first, which is what makes the result little-endian:
  // U+20AC becomes the bytes AC 20.
  const auto unit = [&](uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  // The loop has no step of its own, because DecodeRune moves pos past the character it has read.
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = DecodeRune(s, pos);
    if (c >= 0x10000) {
      // Characters above U+FFFF don't fit one unit and become a surrogate pair. For U+1F600 the
      // offset is 0xF600: its upper bits, 0x3D, give D83D, and its lower ten bits, 0x200, give
      // DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// Covers what the factory decides from the section alone, before a file is read. The messages are
// compared whole, so a change of wording in the parser has to be made here too.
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
  // Carries two faults at once. The expected message names the missing amount, which pins the
  // order of the checks: amount columns first, then the date layout.
  auto noLayoutAndNoAmount = noAmount;
  noLayoutAndNoAmount.Date.Layout.clear();
  auto noLayout = baseConfig();
  noLayout.Date.Layout.clear();
  auto debitOnly = noAmount;
  debitOnly.Debit = Column{.Col = 2};
  auto creditOnly = noAmount;
  creditOnly.Credit = Column{.Col = 2};
  // Both value lists are filled in, so the lack of an amount column is the one thing left to
  // refuse. A direction column gives a sign to a single amount, while debit and credit columns
  // already carry theirs.
  auto directedDebit = debitOnly;
  directedDebit.Direction = config::DirectionColumn{.Col = 3, .Debit = {"D"}, .Credit = {"C"}};
  // The amount column is present here, so the refusal can come only from the missing credit
  // values.
  auto directionWithoutCredit = baseConfig();
  directionWithoutCredit.Direction = config::DirectionColumn{.Col = 3, .Debit = {"D"}};
  auto directed = baseConfig();
  directed.Direction = config::DirectionColumn{.Col = 3, .Debit = {"D"}, .Credit = {"C"}};
  // Varies the layout alone. Year, month and day each have to appear in it, in any accepted
  // spelling: "2.1.06" and "January _2, 2006" pass, while a time of day does not make up for a
  // missing year.
  const auto withLayout = [](std::string layout) {
    auto c = baseConfig();
    c.Date.Layout = std::move(layout);
    return c;
  };
  const Case cases[] = {
      {"no section", std::nullopt, "account bank: parser \"csv\" requires a [csv] section"},
      {"a layout without a year", withLayout("02.01."),
       "account bank: [csv] date layout \"02.01.\" has no year; write 2006 (or 06) where the "
       "statement writes it"},
      {"a year only in a time", withLayout("02.01 15:04"),
       "account bank: [csv] date layout \"02.01 15:04\" has no year; write 2006 (or 06) where "
       "the statement writes it"},
      {"a layout without a month", withLayout("02.2006"),
       "account bank: [csv] date layout \"02.2006\" has no month; write 01, 1 or Jan where the "
       "statement writes it"},
      {"a layout without a day", withLayout("Jan 2006"),
       "account bank: [csv] date layout \"Jan 2006\" has no day; write 02 or 2 where the "
       "statement writes it"},
      {"a two-digit year", withLayout("2.1.06"), ""},
      {"a month's name and a spaced day", withLayout("January _2, 2006"), ""},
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
      {"direction without amount", directedDebit,
       "account bank: [csv] direction needs an amount column"},
      {"direction without credit values", directionWithoutCredit,
       "account bank: [csv] direction needs debit and credit values, e.g. debit = [\"D\"]"},
      {"direction", directed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = newCSVParser(account(c.csv));
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // parser that was made successfully.
    if (c.want.empty()) {
      EXPECT_TRUE(p) << p.error().message;
    } else {
      // Has to be an ASSERT: it leaves the test before the next line would ask a successful result
      // for its error.
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().message, c.want);
    }
  }
}

// What a section reads from a file, or how reading it fails (after "PATH: ").
struct RowsCase {
  const char* name;
  config::CSVConfig cfg;
  std::string content;
  std::vector<Row> want;
};
// The same with the warnings of the parse.
struct WarnedCase {
  const char* name;
  config::CSVConfig cfg;
  std::string content;
  std::vector<Row> want;
  std::vector<std::string> warnings;
};
// Here want leaves out the path, since the temporary directory is known only at run time.
// expectFailures puts it in front.
struct FailureCase {
  const char* name;
  config::CSVConfig cfg;
  std::string content;
  std::string want;
};

// GoogleTest builds a new fixture for each test, so each gets its own directory. Within a test the
// cases share one file name, and each parse through the helpers overwrites the file of the case
// before it.
class CSVParserTest : public ::testing::Test {
 protected:
  // An ASSERT inside a helper ends the helper, not the test that called it. A failed parse
  // therefore skips the remaining cases of the table, but statements after the call still run.
  void expectRows(std::span<const RowsCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto got = parse(c.cfg, c.content);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
    }
  }
  void expectWarned(std::span<const WarnedCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> warnings;
      // The digits are spelled out only to reach the last parameter.
      auto got = parse(c.cfg, c.content, 2, &warnings);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
      // The lists are compared in full, so a case with no expected warnings also proves that the
      // parser raised none.
      EXPECT_EQ(warnings, c.warnings);
    }
  }
  void expectFailures(std::span<const FailureCase> cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto got = parse(c.cfg, c.content);
      ASSERT_FALSE(got);
      // Rebuilds the full message from the same path() that was handed to the parser, so the
      // prefix matches whatever directory the test was given.
      EXPECT_EQ(got.error().message, path() + ": " + c.want);
    }
  }

  // Parses `content` as a file named in.csv with the given section; the
  // parser's warnings go to `warnings` when given.
  Result<std::vector<RawTxn>> parseTxns(const config::CSVConfig& cfg, std::string_view content,
                                        int digits = 2,
                                        std::vector<std::string>* warnings = nullptr) {
    // The file must be in place before Parse, which opens it by path. Writing it anew for each
    // call keeps the cases independent although they share a name.
    testutil::WriteFile(dir.path / "in.csv", content);
    // The same account goes to the factory and to Parse, as both take one. A local keeps it alive
    // across the two calls.
    const auto acct = account(cfg, digits);
    // A refusal by the factory comes back through the same result as a failed parse, so a caller
    // tells them apart by the message alone.
    auto p = newCSVParser(acct);
    if (!p)
      return std::unexpected(p.error());
    auto txns = (*p)->Parse(path(), acct);
    // Read after Parse has run and before the parser is destroyed on return, and also when the
    // parse failed. The cast to a reference throws std::bad_cast if the parser doesn't implement
    // Warner, so a broken interface fails loudly instead of looking like "no warnings".
    if (warnings != nullptr)
      *warnings = dynamic_cast<const Warner&>(**p).Warnings();
    return txns;
  }
  // Reduces the transactions to Row, after checking that the optional fields stayed empty. A test
  // whose section sets a counterparty, type or balance column has to call parseTxns instead, or
  // the checks below would fail for it.
  Result<std::vector<Row>> parse(const config::CSVConfig& cfg, std::string_view content,
                                 int digits = 2, std::vector<std::string>* warnings = nullptr) {
    auto txns = parseTxns(cfg, content, digits, warnings);
    if (!txns)
      return std::unexpected(txns.error());
    std::vector<Row> rows;
    for (const auto& t : *txns) {
      // These are EXPECTs because a fatal assertion can't be used in a function that returns a
      // value. They guard against a column being filled although the section doesn't name it.
      EXPECT_TRUE(t.Counterparty.empty());
      EXPECT_TRUE(t.Type.empty());
      EXPECT_FALSE(t.BalanceMinor.has_value());
      rows.push_back({t.Date, t.Description, t.AmountMinor});
    }
    return rows;
  }
  // Both the file that is written and the prefix of the expected messages depend on this one
  // spelling of the path.
  std::string path() const { return (dir.path / "in.csv").string(); }

  testutil::TempDir dir;
};

// Each section departs from the base in one respect. In the first case the point in "-1.234,56" is
// a grouping mark, so the amount is -123456. Records with nothing but blanks in their cells give
// no row, and a record needs only as many fields as the section uses. Trimming also takes off a
// no-break space, as after "Cafe".
TEST_F(CSVParserTest, Rows) {
  auto semicolon = baseConfig();
  semicolon.Delimiter = ";";
  semicolon.SkipRows = 1;
  auto tab = baseConfig();
  tab.Delimiter = "\t";
  // Amount has to go, because the factory refuses a section with both kinds of column. A debit
  // gives a negative amount whatever sign the cell carries, so "12,50" and "-12,50" both become
  // -1250, and a debit of "0,00" counts as not set and leaves the row to the credit.
  auto debitCredit = baseConfig();
  debitCredit.Amount.reset();
  debitCredit.Debit = Column{.Col = 2, .Decimal = ","};
  debitCredit.Credit = Column{.Col = 3, .Decimal = ","};
  // With the debit column gone, column 2 is no longer read: the case puts an "x" there, which
  // would fail as an amount.
  auto creditOnly = debitCredit;
  creditOnly.Debit.reset();
  auto inverted = baseConfig();
  inverted.Invert = true;
  // Shows that inversion comes last: a debit of "5,00" first becomes -500 and is then turned into
  // 500.
  auto invertedDebit = debitCredit;
  invertedDebit.Invert = true;
  // The case starts with a blank record, which uses up one of the two skips. If it weren't
  // counted, the skip would swallow the header and the data row, and nothing would be left.
  auto skipTwo = baseConfig();
  skipTwo.SkipRows = 2;
  auto multibyte = baseConfig();
  // Two bytes in UTF-8, so "a single character" has to be counted in characters, not bytes.
  multibyte.Delimiter = "\u00a6";  // broken bar

  const RowsCase cases[] = {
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
      {"a negative credit is money in",
       debitCredit,
       "01.01.2024,a,,\"-5,00\"\n",
       {{"2024-01-01", "a", 500}}},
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
  expectRows(cases);
}

// The account's digits set the scale: with 3, "12.345" is stored as 12345. With 2 the last decimal
// would have no place to go.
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
  // A negative index passes the factory and is caught on the first row, with the same range
  // message as an index that is too high.
  negativeCol.Description.Col = -1;
  auto twoChars = baseConfig();
  twoChars.Delimiter = ";;";
  // One character long, so it passes the length check that refuses ";;". It is the reader that
  // turns it down, which is why this message carries a row number.
  auto quoteSep = baseConfig();
  quoteSep.Delimiter = "\"";
  // Both cells may be filled only if one of them is zero. With "-1.50" and "2" the row fails, and
  // the message shows the values in minor units: -150 and 200.
  auto debitCredit = baseConfig();
  debitCredit.Amount.reset();
  debitCredit.Debit = Column{.Col = 2};
  debitCredit.Credit = Column{.Col = 3};
  auto debitBeyond = debitCredit;
  debitBeyond.Debit->Col = 7;
  auto dateBeyond = baseConfig();
  dateBeyond.Date.Col = 5;

  // The hint about skip_rows comes with a date cell that looks like a header or is empty, as for
  // "Datum", but not with "31.02.2024" or " x1 ", where a longer skip isn't the likely cure.
  // Column failures name the column, the index and the width of the record.
  const FailureCase cases[] = {
      {"impossible date", baseConfig(), "31.02.2024,a,1\n",
       "row 1: date \"31.02.2024\" does not match layout \"02.01.2006\""},
      {"untrimmed date cell in message", skipOne, "h\n\n x1 ,a,1\n",
       "row 2: date \" x1 \" does not match layout \"02.01.2006\""},
      {"header read as a row hints at skip_rows", skipOne, "Bank AG\n\nDatum,Text,Betrag\n",
       "row 2: date \"Datum\" does not match layout \"02.01.2006\"; check skip_rows (records are "
       "counted, blank lines are not)"},
      {"empty date cell hints too", baseConfig(), ",a,1\n",
       "row 1: date \"\" does not match layout \"02.01.2006\"; check skip_rows (records are "
       "counted, blank lines are not)"},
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
  expectFailures(cases);

  // Checked on every parse, before any row and even for an empty file.
  auto got = parse(twoChars, "");
  ASSERT_FALSE(got);
  // Neither path nor row stands in front of this message, so it can't go through expectFailures
  // and is compared on its own.
  EXPECT_EQ(got.error().message, "delimiter \";;\" must be a single character");
}

// Text comes out as UTF-8 whatever the file's encoding was. A byte order mark must not reach the
// first cell, or the date there wouldn't match its layout. The mark in the UTF-8 case is a literal
// of its own because a hex escape takes in every hex digit after it, and the date starts with
// some.
TEST_F(CSVParserTest, Encodings) {
  const auto enc = [](std::string name) {
    return with([&](config::CSVConfig& c) {
      c.Delimiter = ";";
      c.Encoding = name;
    });
  };
  // Sets no encoding, so bytes that aren't UTF-8 are passed through unchanged and reported as a
  // warning instead of failing the parse.
  const auto header = with([](config::CSVConfig& c) {
    c.Delimiter = ";";
    c.SkipRows = 1;
  });
  // The row named is the first one with bad bytes. In the case that uses it this is the header, so
  // skipped records are checked too, and the bad bytes in later rows add no second warning.
  const std::string notUTF8 =
      "row 1 is not valid UTF-8; set encoding in [csv] to the file's character set, e.g. "
      "encoding = \"windows-1252\"";
  // clang-format off
  const WarnedCase cases[] = {
      {"latin-1",             enc("latin1"),       "05.03.2024;M\xFCller & S\xF6hne;-1,00\n", {{"2024-03-05", "Müller & Söhne", -100}}, {}},
      {"windows-1252",        enc("windows-1252"), "05.03.2024;\x80 5 \x96 Caf\xE9;2,00\n",   {{"2024-03-05", "€ 5 – Café", 200}},       {}},
      {"windows-1257",        enc("cp1257"),       "05.03.2024;\xD0ilut\xEB;3,00\n",          {{"2024-03-05", "Šilutė", 300}},           {}},
      {"utf-16 with bom",     enc("UTF-16"),       utf16le("\uFEFF05.03.2024;Zürich 😀;4,00\r\n06.03.2024;b;1\r\n"), {{"2024-03-05", "Zürich 😀", 400}, {"2024-03-06", "b", 100}}, {}},
      {"utf-8 bom dropped",   enc("UTF-8"),        "\xEF\xBB\xBF" "05.03.2024;x;1\n",         {{"2024-03-05", "x", 100}},                {}},
      {"not utf-8, no encoding: warned, read as bytes", header, "Datum;Empf\xE4nger;Betrag\n05.03.2024;M\xFCller;1\n06.03.2024;\xFF;1\n", {{"2024-03-05", "M\xFCller", 100}, {"2024-03-06", "\xFF", 100}}, {notUTF8}},
      {"utf-8 without encoding: no warning", header, "Datum;Empfänger;Betrag\n05.03.2024;Müller;1\n", {{"2024-03-05", "Müller", 100}}, {}},
  };
  // clang-format on
  expectWarned(cases);
}

// A byte that can't be converted fails the parse, but at the record that holds it. In the first
// case the empty line isn't counted, so the byte 0x81 is at row 3. The odd "x" after the UTF-16
// text is half a unit, and since the first record is complete by then, row 2 gets the blame.
TEST_F(CSVParserTest, EncodingFailuresNameTheRecord) {
  auto cp1252 = baseConfig();
  cp1252.Encoding = "windows-1252";
  auto utf16 = baseConfig();
  utf16.Encoding = "UTF-16LE";
  // The decoder converts ahead in large pieces; the failure still lands on
  // the record that holds the byte, far behind the first piece.
  std::string late;
  // Starts at 1 and stops before 5000, which makes 4999 good records. The bad one added after the
  // loop is therefore row 5000, as expected below.
  for (int i = 1; i < 5000; ++i)
    late += fmt::format("05.03.2024,payment {} to the landlord of the flat,1\n", i);
  late += "06.03.2024,\x81,1\n";
  // clang-format off
  const FailureCase cases[] = {
      {"undefined byte",        cp1252, "05.03.2024,a,1\n\n06.03.2024,b,2\n07.03.2024,\x81,3\n", "row 3: text is not valid windows-1252 (byte 0x81)"},
      {"after many pieces",     cp1252, late,                                                    "row 5000: text is not valid windows-1252 (byte 0x81)"},
      {"cut utf-16 at the end", utf16,  utf16le("05.03.2024,a,1\n") + "x",                       "row 2: text ends inside a UTF-16LE character"},
  };
  // clang-format on
  expectFailures(cases);
}

// Checks that a character split between two pieces of input is put together again. The file comes
// to roughly half a megabyte, far more than a small read buffer holds.
TEST_F(CSVParserTest, DecodingStreamsAcrossPieces) {
  auto cfg = baseConfig();
  cfg.Encoding = "utf8";
  // Three-byte characters throughout, so piece boundaries fall inside them.
  std::string euros;
  // Thirty characters of three bytes make 90 of the hundred-odd bytes in each line. The row number
  // at the end varies in length, so the boundaries shift against the characters.
  for (int i = 0; i < 30; ++i)
    euros += "€";
  std::string content;
  constexpr int kRows = 5000;
  for (int i = 0; i < kRows; ++i)
    content += fmt::format("05.03.2024,{},{}\n", euros, i);
  auto got = parse(cfg, content);
  ASSERT_TRUE(got) << got.error().message;
  // Also guards the call to back() further down, which needs at least one row.
  ASSERT_EQ(got->size(), static_cast<std::size_t>(kRows));
  for (const Row& r : *got)
    ASSERT_EQ(r.desc, euros);
  // The last row carries the number 4999, which is 499900 in minor units. It shows that the end of
  // the file was read in the right order and not just counted.
  EXPECT_EQ(got->back().amount, (kRows - 1) * 100);
}

// A debit value makes the amount negative whatever its sign. A credit value keeps the sign it
// finds, so "-5,00" with H stays -500. That differs from a credit column, where "-5,00" becomes
// 500.
TEST_F(CSVParserTest, Direction) {
  // Hides the fixture's directory of the same name inside this test. The helpers are members of
  // the fixture and still use the directory.
  const auto dir = [](std::vector<std::string> debit, std::vector<std::string> credit) {
    return with([&](config::CSVConfig& c) {
      c.Direction = config::DirectionColumn{.Col = 3, .Debit = debit, .Credit = credit};
    });
  };
  // The values are patterns matched without regard to case and after trimming: "debit card" fits
  // "Debit*" and " H " fits "H". Debit patterns win when both lists fit, which is why a credit
  // pattern of "*" can stand for everything else while "D" still gives -100.
  const auto sh = dir({"S", "Debit*"}, {"H"});
  // Amount 1 with S first becomes -100 and is then inverted to 100, so the direction is settled
  // before the inversion.
  auto inverted = sh;
  inverted.Invert = true;
  // clang-format off
  const RowsCase cases[] = {
      {"debit and credit",        sh,                   "01.01.2024,a,\"5,00\",S\n02.01.2024,b,\"7,00\", H \n", {{"2024-01-01", "a", -500}, {"2024-01-02", "b", 700}}},
      {"debit ignores the sign",  sh,                   "01.01.2024,a,\"-5,00\",S\n",                           {{"2024-01-01", "a", -500}}},
      {"credit keeps the sign",   sh,                   "01.01.2024,a,\"-5,00\",H\n",                           {{"2024-01-01", "a", -500}}},
      {"patterns, any case",      sh,                   "01.01.2024,a,1,debit card\n02.01.2024,b,1,h\n",        {{"2024-01-01", "a", -100}, {"2024-01-02", "b", 100}}},
      {"blank cell as a value",   dir({"Af"}, {"Bij", ""}), "01.01.2024,a,1,\n02.01.2024,b,2,Af\n",              {{"2024-01-01", "a", 100}, {"2024-01-02", "b", -200}}},
      {"anything else is credit", dir({"D"}, {"*"}),    "01.01.2024,a,1,D\n02.01.2024,b,2,C\n",                 {{"2024-01-01", "a", -100}, {"2024-01-02", "b", 200}}},
      {"invert after direction",  inverted,             "01.01.2024,a,1,S\n",                                   {{"2024-01-01", "a", 100}}},
  };
  // clang-format on
  expectRows(cases);
}

// A balance column also decides the row order. In the newest-first file the balances add up only
// when read from the bottom: 11 - 2 = 9 and 9 + 3 = 12, so the rows are turned round. Where
// neither direction adds up, as with balances 1 and 5, the file's order stays, even if the dates
// run backwards.
TEST_F(CSVParserTest, PartiesTypeAndBalance) {
  const auto full = with([](config::CSVConfig& c) {
    c.Counterparty = Column{.Col = 3};
    c.Type = Column{.Col = 4};
    c.Balance = Column{.Col = 5, .Decimal = ","};
  });
  // Inversion turns the balance together with the amount: "110,00" becomes -11000. If just one of
  // them changed sign, the balances would no longer follow from the amounts.
  auto inverted = full;
  inverted.Invert = true;
  auto joined = full;
  // Cells named in Cols are joined by a space and blank ones are left out, so " " and "AT61 1904"
  // give "AT61 1904" without a leading space. Column 4 now feeds the counterparty, so Type is
  // cleared.
  joined.Counterparty = Column{.Cols = {3, 4}};
  joined.Type.reset();
  struct Case {
    const char* name;
    config::CSVConfig cfg;
    std::string content;
    std::vector<FullRow> want;
  };
  // clang-format off
  const Case cases[] = {
      {"columns trimmed",          full,     "01.01.2024,Rent,\"-500,00\", ACME Ltd ,SEPA,\"1.000,00\"\n",                          {{"2024-01-01", "Rent", -50000, "ACME Ltd", "SEPA", 100000}}},
      {"blank balance is none",    full,     "01.01.2024,a,1,,, \n",                                                             {{"2024-01-01", "a", 100, "", "", std::nullopt}}},
      {"booking order kept",       full,     "01.01.2024,a,1,,,\"11,00\"\n02.01.2024,b,-2,,,\"9,00\"\n03.01.2024,c,3,,,\"12,00\"\n", {{"2024-01-01", "a", 100, "", "", 1100}, {"2024-01-02", "b", -200, "", "", 900}, {"2024-01-03", "c", 300, "", "", 1200}}},
      {"newest first turned",      full,     "03.01.2024,c,3,,,\"12,00\"\n02.01.2024,b,-2,,,\"9,00\"\n01.01.2024,a,1,,,\"11,00\"\n", {{"2024-01-01", "a", 100, "", "", 1100}, {"2024-01-02", "b", -200, "", "", 900}, {"2024-01-03", "c", 300, "", "", 1200}}},
      {"no chain: file order",     full,     "03.01.2024,c,3,,,1\n01.01.2024,a,1,,,5\n",                                          {{"2024-01-03", "c", 300, "", "", 100}, {"2024-01-01", "a", 100, "", "", 500}}},
      {"invert turns the balance", inverted, "01.01.2024,a,\"10,00\",,,\"110,00\"\n",                                              {{"2024-01-01", "a", -1000, "", "", -11000}}},
      {"counterparty of two cells", joined,  "01.01.2024,a,1,Jane Doe,AT61 1904,\n02.01.2024,b,1, ,AT61 1904,\n",                 {{"2024-01-01", "a", 100, "Jane Doe AT61 1904", "", std::nullopt}, {"2024-01-02", "b", 100, "AT61 1904", "", std::nullopt}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes round parse(), whose checks demand that counterparty, type and balance are empty.
    auto got = parseTxns(c.cfg, c.content);
    ASSERT_TRUE(got) << got.error().message;
    std::vector<FullRow> rows;
    for (const auto& t : *got) {
      rows.push_back(
          {t.Date, t.Description, t.AmountMinor, t.Counterparty, t.Type, t.BalanceMinor});
    }
    EXPECT_EQ(rows, c.want);
  }
}

TEST_F(CSVParserTest, DescriptionOfSeveralColumns) {
  // Col is set to 9, beyond each record in the table, on purpose: if it were still used when Cols
  // is given, the parse would fail with an index out of range.
  const auto cols = [](std::vector<int64_t> c) {
    // The cells are joined in the order of the list, not of the file, so {3, 1} gives "ACME Pay".
    // A column named twice appears twice, and a description with nothing in it is accepted.
    return with([&](config::CSVConfig& cfg) { cfg.Description = Column{.Col = 9, .Cols = c}; });
  };
  // clang-format off
  const RowsCase cases[] = {
      {"joined by one space",   cols({3, 1}), "01.01.2024, Pay  ,1,  ACME ,\n",  {{"2024-01-01", "ACME Pay", 100}}},
      {"empty cells left out",  cols({1, 3, 4}), "01.01.2024,,1, \t,Rent\n",  {{"2024-01-01", "Rent", 100}}},
      {"all empty",             cols({1, 3}), "01.01.2024,,1,\n",               {{"2024-01-01", "", 100}}},
      {"a column twice",        cols({1, 1}), "01.01.2024,a,1\n",               {{"2024-01-01", "a a", 100}}},
  };
  // clang-format on
  expectRows(cases);
}

// Records can be dropped by content, from the end or from the start, and a dropped record isn't
// parsed. That is why "Total" lines without a date cause no failure. Counting from the end takes
// in blank records such as ",," but not empty lines, and a count larger than the file leaves no
// rows.
TEST_F(CSVParserTest, RowsLeftOut) {
  // Mind the order of the parameters: the count for the end of the file comes before the one for
  // its start.
  const auto skip = [](std::vector<config::SkipMatch> m, int64_t last = 0, int64_t first = 0) {
    return with([&](config::CSVConfig& c) {
      c.Skip = m;
      c.SkipLastRows = last;
      c.SkipRows = first;
    });
  };
  // One match is enough to drop a record: the first case loses b to "Pending", c to "0,00" and the
  // last line to "saldo*". Record d has no column 3, so the rule for that column can't match and
  // the row is kept.
  const std::string file =
      "01.01.2024,a,1,BOOKED\n02.01.2024,b,2,PENDING\n03.01.2024,c,\"0,00\",BOOKED\n"
      "04.01.2024,d,4\n,Saldo neu,7\n";
  // clang-format off
  const RowsCase cases[] = {
      {"by content",             skip({{1, "saldo*"}, {3, "Pending"}, {2, "0,00"}}), file, {{"2024-01-01", "a", 100}, {"2024-01-04", "d", 400}}},
      {"the last records",       skip({}, 2),                    file,                                        {{"2024-01-01", "a", 100}, {"2024-01-02", "b", 200}, {"2024-01-03", "c", 0}}},
      {"blank records count",    skip({}, 2),                    "01.01.2024,a,1\nTotal,,\n,,\n",             {{"2024-01-01", "a", 100}}},
      {"blank lines do not",     skip({}, 1),                    "01.01.2024,a,1\nTotal,,\n\n\n",             {{"2024-01-01", "a", 100}}},
      {"more than the file",     skip({}, 9),                    file,                                        {}},
      {"with skip_rows",         skip({}, 1, 1),                 "h\n01.01.2024,a,1\nTotal\n",                {{"2024-01-01", "a", 100}}},
      {"short records kept",     skip({{5, "*"}}),               "01.01.2024,a,1\n",                          {{"2024-01-01", "a", 100}}},
      {"empty pattern",          skip({{3, ""}}),                "01.01.2024,a,1, \n02.01.2024,b,2,x\n",      {{"2024-01-02", "b", 200}}},
  };
  // clang-format on
  expectRows(cases);
}

// A column that the section names has to exist in each row that is read, even if its content is
// optional. A blank balance cell is accepted, but a record too short to have the cell fails.
TEST_F(CSVParserTest, NewColumnFailures) {
  // Two debit values, so the message shows how a list is printed: [D Af].
  const auto dir = with([](config::CSVConfig& c) {
    c.Direction = config::DirectionColumn{.Col = 3, .Debit = {"D", "Af"}, .Credit = {"C"}};
  });
  const auto balance = with([](config::CSVConfig& c) { c.Balance = Column{.Col = 3}; });
  const auto party = with([](config::CSVConfig& c) { c.Counterparty = Column{.Col = 4}; });
  // Column 1 exists and column 7 doesn't. One absent cell among several is enough to fail the row;
  // it isn't treated as blank.
  const auto type = with([](config::CSVConfig& c) { c.Type = Column{.Cols = {1, 7}}; });
  const auto cols = with([](config::CSVConfig& c) { c.Description = Column{.Cols = {1, 5}}; });
  // To leave out the last two records the parser has to hold rows back until it has read further.
  // The bad amount must still be reported at its own row 2, not at the record being read when the
  // row is let go.
  const auto lastTwo = with([](config::CSVConfig& c) { c.SkipLastRows = 2; });
  // clang-format off
  const FailureCase cases[] = {
      {"unknown direction",          dir,     "01.01.2024,a,1,D\n02.01.2024,b,1, X \n", "row 2: direction \" X \" is neither a debit value [D Af] nor a credit value [C]"},
      {"direction beyond the record", dir,    "01.01.2024,a,1\n",                       "row 1: direction column: index 3 out of range, row has 3 columns"},
      {"bad balance",                balance, "01.01.2024,a,1,n/a\n",                   "row 1: balance column: cannot parse amount \"n/a\""},
      {"balance beyond the record",  balance, "01.01.2024,a,1\n",                       "row 1: balance column: index 3 out of range, row has 3 columns"},
      {"counterparty beyond",        party,   "01.01.2024,a,1\n",                       "row 1: counterparty column: index 4 out of range, row has 3 columns"},
      {"type cell beyond",           type,    "01.01.2024,a,1\n",                       "row 1: type column: index 7 out of range, row has 3 columns"},
      {"description cell beyond",    cols,    "01.01.2024,a,1\n",                       "row 1: description column: index 5 out of range, row has 3 columns"},
      {"row number while holding",   lastTwo, "01.01.2024,a,1\n02.01.2024,b,x\n03.01.2024,c,1\nT\nT\n", "row 2: cannot parse amount \"x\""},
  };
  // clang-format on
  expectFailures(cases);
}

// A grouping mark is dropped before the number is read, so a wrong separator gives a wrong amount
// without an error: "-45,67" read with a point becomes -456700. The parse keeps that result and
// warns, with a count and the first example. Groups of three digits, as in "1,250", fit the
// setting and raise no warning.
TEST_F(CSVParserTest, AmountsThatLookMisread) {
  const auto dot = with([](config::CSVConfig& c) { c.Amount->Decimal = ""; });
  // Shows that the warning names the column to be changed: "4,50" is read as 450, stored as -45000
  // and reported for the debit column.
  const auto debitCredit = with([](config::CSVConfig& c) {
    c.Amount.reset();
    c.Debit = Column{.Col = 2, .Decimal = "."};
    c.Credit = Column{.Col = 3, .Decimal = "."};
  });
  // Each column has its own decimal setting. The amount "1,00" is read correctly here, and the
  // warning concerns the balance alone.
  const auto balance = with([](config::CSVConfig& c) { c.Balance = Column{.Col = 3}; });
  struct Case {
    const char* name;
    config::CSVConfig cfg;
    std::string content;
    std::vector<Row> want;  // parsed as ever
    std::string warning;    // empty: none
  };
  // clang-format off
  const Case cases[] = {
      {"comma decimals read with a point", dot,  "01.01.2024,a,1.00\n02.01.2024,b,\"-45,67\"\n03.01.2024,c,\"3.250,00\"\n", {{"2024-01-01", "a", 100}, {"2024-01-02", "b", -456700}, {"2024-01-03", "c", 325}},
       "2 amounts look misread with decimal \".\", first \"-45,67\" at row 2; set decimal = \",\" on the amount column"},
      {"point decimals read with a comma", baseConfig(), "01.01.2024,a,1.25\n02.01.2024,b,2.5\n", {{"2024-01-01", "a", 12500}, {"2024-01-02", "b", 2500}},
       "2 amounts look misread with decimal \",\", first \"1.25\" at row 1; set decimal = \".\" on the amount column"},
      {"groups of three are no doubt",     dot,  "01.01.2024,a,\"1,250\"\n02.01.2024,b,\"-1,234,567.5\"\n",               {{"2024-01-01", "a", 125000}, {"2024-01-02", "b", -123456750}}, ""},
      {"fitting decimals",                 baseConfig(), "01.01.2024,a,\"1.234,56 EUR\"\n02.01.2024,b,\"1.000\"\n",        {{"2024-01-01", "a", 123456}, {"2024-01-02", "b", 100000}}, ""},
      {"debit column",                     debitCredit, "01.01.2024,a,\"4,50\",\n",                                       {{"2024-01-01", "a", -45000}},
       "1 amount looks misread with decimal \".\", first \"4,50\" at row 1; set decimal = \",\" on the debit column"},
      {"balance column",                   balance, "01.01.2024,a,\"1,00\",\"99,10\"\n",                                  {{"2024-01-01", "a", 100}},
       "1 amount looks misread with decimal \".\", first \"99,10\" at row 1; set decimal = \",\" on the balance column"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The balance case fills a field that parse() requires to be empty, so the rows are reduced by
    // hand below.
    auto got = parseTxns(c.cfg, c.content, 2, &warnings);
    ASSERT_TRUE(got) << got.error().message;
    std::vector<Row> rows;
    for (const auto& t : *got)
      rows.push_back({t.Date, t.Description, t.AmountMinor});
    EXPECT_EQ(rows, c.want);
    EXPECT_EQ(warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
  // A misread that only rounding could store fails its row instead.
  auto rounded = parseTxns(baseConfig(), "01.01.2024,a,\"1,234.56\"\n", 2, nullptr);
  // With a decimal comma the point is dropped and "1,234.56" reads as 1.23456, which two digits
  // can't hold. The earlier "3.250,00" has five decimals as well, but 3.25000 fits exactly and so
  // passes with a warning.
  ASSERT_FALSE(rounded);
  EXPECT_EQ(rounded.error().message,
            (dir.path / "in.csv").string() +
                ": row 1: cannot parse amount \"1,234.56\": 5 decimal places, more than the "
                "account's 2");
}

// What banks write that a naive reading gets wrong: amounts in minor units,
// payments as negative credits, quotes they did not double or do not use.
// The rows as the bank meant them, and the one warning that says so.
TEST_F(CSVParserTest, BankLayoutsReadAsMeant) {
  // The cell already counts minor units, so "100" stays 100 and isn't scaled to 10000.
  const auto minor =
      with([](config::CSVConfig& c) { c.Amount = Column{.Col = 2, .MinorUnits = true}; });
  // The sign comes from the column, not the cell: a credit of "-1410.34" gives 141034 and a debit
  // of "-12.50" gives -1250. The warning tells the user about it, because the column might really
  // hold both directions.
  const auto card = with([](config::CSVConfig& c) {
    c.Amount.reset();
    c.Debit = Column{.Col = 2};
    c.Credit = Column{.Col = 3};
  });
  // With quoting left on, the quote before Swedbank opens a field that ends at the stray quote two
  // lines below. Three lines become one record with the amount of the third, -300, and the long
  // run of lines is what the warning reports. A quoted text of two lines raises none.
  const auto tabs = with([](config::CSVConfig& c) {
    c.Delimiter = "\t";
    c.Amount = Column{.Col = 2};
  });
  // Replaces the base section that with() hands in by the tab section, then changes the quote
  // setting, so this case differs from the previous one in that alone.
  const auto unquoted = with([&](config::CSVConfig& c) {
    c = tabs;
    c.Quote = "";
  });
  // clang-format off
  const WarnedCase cases[] = {
      {"minor units", minor, "01.01.2024,a,100\n02.01.2024,b,-1410\n", {{"2024-01-01", "a", 100}, {"2024-01-02", "b", -1410}}, {}},
      {"negative credits are money in", card, "01.01.2024,charge,12.50,\n02.01.2024,payment,,-1410.34\n03.01.2024,refund,,-11.10\n",
       {{"2024-01-01", "charge", -1250}, {"2024-01-02", "payment", 141034}, {"2024-01-03", "refund", 1110}},
       {"2 credit values are negative, first \"-1410.34\" at row 2; a credit column's value is money in whatever its sign, so they are read as money in; if the column holds both directions, make it the amount column"}},
      {"negative debits are money out", card, "01.01.2024,charge,-12.50,\n",
       {{"2024-01-01", "charge", -1250}},
       {"1 debit value is negative, first \"-12.50\" at row 1; a debit column's value is money out whatever its sign, so it is read as money out; if the column holds both directions, make it the amount column"}},
      {"quotes not doubled", baseConfig(), "01.01.2024,\"UAB \"Naktida\"\",\"-1,00\"\n02.01.2024,b,\"2,00\"\n",
       {{"2024-01-01", "UAB \"Naktida\"", -100}, {"2024-01-02", "b", 200}},
       {"quotes inside a quoted field are not doubled, first at row 1; they are read as part of the field"}},
      {"a quote-free export read with quotes", tabs, "01.01.2024\t\"Swedbank\" AB\t-1.00\n02.01.2024\tb\t-2.00\n03.01.2024\tc\"\t-3.00\n04.01.2024\td\t-4.00\n",
       {{"2024-01-01", "Swedbank\" AB\t-1.00\n02.01.2024\tb\t-2.00\n03.01.2024\tc", -300}, {"2024-01-04", "d", -400}},
       {"row 1 runs over 3 lines: a field that begins with a quote goes on to a later quote; if the bank does not quote its fields, set quote = \"\" in [csv]"}},
      {"the same with quote = \"\"", unquoted, "01.01.2024\t\"Swedbank\" AB\t-1.00\n02.01.2024\tb\t-2.00\n",
       {{"2024-01-01", "\"Swedbank\" AB", -100}, {"2024-01-02", "b", -200}}, {}},
      {"a multi-line description is no runaway", baseConfig(), "01.01.2024,\"two\nlines\",\"1,00\"\n02.01.2024,b,\"2,00\"\n",
       {{"2024-01-01", "two\nlines", 100}, {"2024-01-02", "b", 200}}, {}},
      {"lone CR line ends", with([](config::CSVConfig& c) { c.SkipRows = 1; }), "Date,Text,Amount\r01.01.2024,a,\"1,00\"\r02.01.2024,b,\"2,00\"\r",
       {{"2024-01-01", "a", 100}, {"2024-01-02", "b", 200}}, {}},
  };
  // clang-format on
  expectWarned(cases);
}

TEST_F(CSVParserTest, MinorUnitsAndQuoteRefuseWhatTheyCannotMean) {
  const auto minor =
      with([](config::CSVConfig& c) { c.Amount = Column{.Col = 2, .MinorUnits = true}; });
  // A column in minor units holds whole numbers. The parser refuses "1.50" instead of choosing
  // between 1 and 150.
  auto got = parse(minor, "01.01.2024,a,1.50\n");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, path() +
                                     ": row 1: amount \"1.50\" has a decimal separator, but the "
                                     "column is in minor units (minor_units = true)");
  // Refused by the factory, so no file is needed and the message names the account instead of a
  // path and row.
  auto two = newCSVParser(account(with([](config::CSVConfig& c) { c.Quote = "''"; })));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message,
            "account bank: [csv] quote \"''\" must be one ASCII character, or \"\" for fields "
            "that are never quoted");
}

// One parser may read several files, so its warnings have to start afresh with each parse.
// Otherwise the second file, which has nothing wrong with it, would seem to carry the faults of
// the first.
TEST_F(CSVParserTest, WarningsDescribeTheLastParseOnly) {
  const auto acct = account(baseConfig());
  auto p = newCSVParser(acct);
  ASSERT_TRUE(p);
  // Refers to the parser owned by p and shows its current state, so the same reference serves
  // after both parses.
  const auto& warner = dynamic_cast<const Warner&>(**p);
  // Earns two separate warnings: a byte that isn't UTF-8, and "1.50" in a column whose decimal
  // separator is a comma.
  testutil::WriteFile(dir.path / "a.csv", "01.01.2024,\xE9,1.50\n");
  testutil::WriteFile(dir.path / "b.csv", "01.01.2024,b,\"1,50\"\n");
  ASSERT_TRUE((*p)->Parse((dir.path / "a.csv").string(), acct));
  EXPECT_EQ(warner.Warnings().size(), 2u);
  ASSERT_TRUE((*p)->Parse((dir.path / "b.csv").string(), acct));
  EXPECT_TRUE(warner.Warnings().empty());
}

TEST_F(CSVParserTest, MissingFileFailsWithTheSystemMessage) {
  const auto acct = account(baseConfig());
  auto p = newCSVParser(acct);
  ASSERT_TRUE(p);
  // This name is not written to the directory, so opening it has to fail.
  const std::string missing = (dir.path / "gone.csv").string();
  auto got = (*p)->Parse(missing, acct);
  ASSERT_FALSE(got);
  // The last part is the system's text for a file that doesn't exist, so the expectation depends
  // on the platform's wording.
  EXPECT_EQ(got.error().message, "open " + missing + ": No such file or directory");
}

TEST_F(CSVParserTest, ManyRows) {
  std::string content = "Date,Text,Amount\n";
  constexpr int kRows = 20'000;
  for (int i = 0; i < kRows; ++i) {
    // The day stays within 1 to 28, so every combination with a month is a real date. Day, month
    // and cents run in different cycles, which makes a row from the wrong position easy to spot.
    content += fmt::format("{:02d}.{:02d}.2024,payment number {},\"-{},{:02d}\"\n", i % 28 + 1,
                           i % 12 + 1, i, i, i % 100);
  }
  auto cfg = baseConfig();
  cfg.SkipRows = 1;
  auto got = parse(cfg, content);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), static_cast<std::size_t>(kRows));
  // Row 12345 by the formulas: 12345 % 28 + 1 is 26, 12345 % 12 + 1 is 10, and the cents are 45.
  // That gives 26.10.2024 and "-12345,45", or -1234545.
  EXPECT_EQ((*got)[12345], (Row{"2024-10-26", "payment number 12345", -1234545}));
}

// Counts the rows of each chunk it takes; fails once it has taken failAfter
// chunks.
class chunkSink : public RowSink {
 public:
  // With the default of SIZE_MAX the limit isn't reached, so the sink takes everything.
  explicit chunkSink(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
  Status Take(std::span<RawTxn> rows) override {
    // Tested before the chunk is recorded, so a refused chunk leaves no trace: with failAfter 1
    // the first chunk is kept and the second fails.
    if (chunks.size() == failAfter_)
      return Fail("the index is full");
    chunks.push_back(rows.size());
    // Needs at least one row in the chunk. The text is copied, so it remains valid after the
    // parser has let go of its rows.
    last = rows.back().Description;
    return {};
  }
  std::vector<std::size_t> chunks;
  std::string last;

 private:
  std::size_t failAfter_;
};

// Rows reach the sink a chunk at a time while the file is read; a statement
// with a balance column only at its end, when its order is known. The
// sink's failure ends the parse as it is.
TEST_F(CSVParserTest, RowsStreamToTheSinkInChunks) {
  std::string content;
  // Each balance is one lower than the one before, in step with the amount of "-1,00". The rows
  // thus already add up in file order and "row 599" stays last. Sections without a balance column
  // ignore the fourth cell.
  for (int i = 0; i < 600; ++i)
    content += fmt::format("01.01.2024,row {},\"-1,00\",\"{},00\"\n", i, 1000 - i);
  testutil::WriteFile(dir.path / "in.csv", content);
  const auto balance =
      with([](config::CSVConfig& c) { c.Balance = Column{.Col = 3, .Decimal = ","}; });
  struct Case {
    std::string name;
    config::CSVConfig cfg;
    // Counted in chunks, not rows. The 600 rows arrive as 256 + 256 + 88, so a limit of 1 keeps
    // the first 256, and the last row taken is "row 255".
    std::size_t failAfter;
    std::vector<std::size_t> chunks;
    std::string last, failure;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"no balance column: chunks as it reads", baseConfig(), SIZE_MAX, {256, 256, 88}, "row 599", ""},
      {"a balance column: all at the end",      balance,      SIZE_MAX, {600},          "row 599", ""},
      {"the sink fails the second chunk",       baseConfig(), 1,        {256},          "row 255", "the index is full"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto acct = account(c.cfg);
    auto p = newCSVParser(acct);
    ASSERT_TRUE(p);
    Statement file(path());
    chunkSink sink(c.failAfter);
    auto got = (*p)->Parse(file, acct, sink);
    // A failure of the sink is compared without path or row in front, since it says nothing about
    // the file's content.
    EXPECT_EQ(got ? "" : got.error().message, c.failure);
    EXPECT_EQ(sink.chunks, c.chunks);
    EXPECT_EQ(sink.last, c.last);
  }
}

// Keeps what a parse states of its statement besides the rows.
class statedSink final : public RowSink {
 public:
  Status Take(std::span<RawTxn> rows) override {
    // Adds to what is there, because a parse may hand over its rows in several calls.
    for (const RawTxn& r : rows)
      Rows.push_back({r.Date, r.Description, r.AmountMinor});
    return {};
  }
  // Keeps the latest statement. A balance that the file doesn't give stays unset and is compared
  // as std::nullopt.
  void State(const Stated& s) override { Said = s; }
  std::vector<Row> Rows;
  Stated Said;
};

// Builds one rule: a record whose cell in column col fits the pattern states the balance named by
// state. The amount column may be left at -1; the opening rule below does so, and its figure is
// still found, as in "Opening balance,x,10.00", which gives 1000.
config::BalanceLine balanceLine(std::string state, int64_t col, std::string match,
                                int64_t amount = -1) {
  return {.State = std::move(state), .Col = col, .Match = std::move(match), .Amount = amount};
}

// Lines that state the statement's balances are read wherever they stand
// and are never rows; a figure that cannot be read fails the file.
TEST_F(CSVParserTest, BalanceLines) {
  // Skips one record at each end to show that balance lines are read there too. In the first case
  // the opening line is the skipped first record and the total the skipped last one. Both still
  // use up their skip, so the single row between them survives.
  const auto cfg = with([](config::CSVConfig& c) {
    c.Date.Layout = "2006-01-02";
    c.Amount->Decimal = ".";
    c.SkipRows = 1;
    c.SkipLastRows = 1;
    // The closing rule names column 2 for its figure, since in ",TOTAL,11.50,EUR" the last cell is
    // a currency. The pattern "total" fits "TOTAL" because case is ignored.
    c.BalanceLines = {balanceLine("opening", 0, "Opening*"), balanceLine("closing", 1, "total", 2)};
  });
  struct Case {
    const char* name;
    std::string content;
    std::vector<Row> rows;
    // In minor units, and unset where the content has no line of that kind: 1150 stands for
    // "11.50".
    std::optional<int64_t> opening, closing;
  } cases[] = {
      // clang-format off
      {"in the preamble and the footer", "Opening balance,x,10.00\n2024-01-02,a,1.50\n,TOTAL,11.50,EUR\n", {{"2024-01-02", "a", 150}}, 1000, 1150},
      {"among the rows",                 "date\n2024-01-02,a,1.50\nOpening,,3\n2024-01-03,b,2\nfooter\n",   {{"2024-01-02", "a", 150}, {"2024-01-03", "b", 200}}, 300, std::nullopt},
      {"none",                           "date\n2024-01-02,a,1.50\nfooter\n",                                 {{"2024-01-02", "a", 150}}, std::nullopt, std::nullopt},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(dir.path / "in.csv", c.content);
    const auto acct = account(cfg);
    auto p = newCSVParser(acct);
    ASSERT_TRUE(p) << p.error().message;
    Statement file(path());
    statedSink sink;
    auto parsed = (*p)->Parse(file, acct, sink);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(sink.Rows, c.rows);
    EXPECT_EQ(sink.Said.Opening, c.opening);
    EXPECT_EQ(sink.Said.Closing, c.closing);
  }

  // The unreadable total is the last record, which SkipLastRows leaves out of the rows. It still
  // fails the file, and its row number counts the header.
  testutil::WriteFile(dir.path / "in.csv", "date\n2024-01-02,a,1.50\n,total,n/a\n");
  const auto acct = account(cfg);
  auto p = newCSVParser(acct);
  ASSERT_TRUE(p);
  auto failed = (*p)->Parse(path(), acct);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            path() + ": row 3: closing balance line: cannot parse amount \"n/a\"");

  const struct {
    const char* name;
    config::BalanceLine line;
    std::string want;
  } refused[] = {
      {"another state", balanceLine("final", 0, "x"),
       "account bank: [[csv.balance_line]] state \"final\" must be \"opening\" or \"closing\""},
      {"no pattern", balanceLine("closing", 0, ""),
       "account bank: [[csv.balance_line]] needs a match pattern"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    // Starts from the base section, which is valid by itself, so the balance line is what the
    // factory objects to. No file is parsed here.
    auto made =
        newCSVParser(account(with([&](config::CSVConfig& c) { c.BalanceLines = {r.line}; })));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, r.want);
  }
}

}  // namespace
}  // namespace orvex::parser
