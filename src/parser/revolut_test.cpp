// The Revolut parser on small statement files: conversion, filtering and
// warnings, sorting, and the file-level failures.
#include "parser/revolut.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex::parser {
namespace {

// Writes small CSV texts into a temporary directory, parses them through the public Parse and
// compares rows, warnings or the exact error text. Each test gets its own directory and one
// parser, so several parses within a test show what that parser carries from one to the next. Most
// texts begin with this header, whose Product and Started Date columns the parser does not read;
// that is why short rows such as "A,,,2024-01-01" leave them empty.
constexpr std::string_view kHeader =
    "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n";

class RevolutTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so acct is ready for the factory.
  RevolutTest() {
    auto p = newRevolutParser(acct);
    // An ASSERT macro returns from its function and cannot be used in a constructor, hence EXPECT.
    EXPECT_TRUE(p);
    parser = std::move(*p);
  }
  Result<std::vector<RawTxn>> parse(std::string_view content, std::string name = "s.csv") {
    // A second parse under the same name works on a rewritten file.
    testutil::WriteFile(dir.path / name, content);
    return parser->Parse(path(name), acct);
  }
  std::vector<std::string> warnings() const {
    // Parser and Warner are unrelated bases of the concrete class, so only a dynamic_cast gets
    // from one to the other; on a parser that is no Warner it would throw std::bad_cast.
    return dynamic_cast<const Warner&>(*parser).Warnings();
  }
  std::string path(const std::string& name = "s.csv") const { return (dir.path / name).string(); }

  testutil::TempDir dir;
  // Lower case on purpose for the tests: rows marked EUR are kept only if both sides are
  // upper-cased first.
  config::Account acct{.Slug = "rev", .Currency = "eur", .Parser = "revolut"};
  std::unique_ptr<Parser> parser;
};

TEST_F(RevolutTest, ConvertsCompletedRows) {
  // The rows also cover blanks around "Shop", an unusable Started Date, a currency in small
  // letters and an empty fee.
  auto got =
      parse(std::string(kHeader) +
            "CARD_PAYMENT,Current,2024-03-05 10:00:00,2024-03-05 14:22:10, Shop ,-10.00,0.50,"
            "EUR,COMPLETED,89.50\n"
            "TRANSFER,Current,x,2024-03-06 09:00:00,Transfer to DE89370400440532013000,"
            "-20.00,0.00,eur,COMPLETED,69.50\n"
            "TOPUP,Current,x,2024-03-07 09:00:00,From xDE89370400440532013000 or "
            "GB29NWBK60161331926819,100,,EUR,COMPLETED,169.50\n");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 3u);
  const RawTxn& a = (*got)[0];
  EXPECT_EQ(a.Date, "2024-03-05");
  EXPECT_EQ(a.Description, "Shop (fee 0.50)");
  // -10.00 less the fee of 0.50 is -1000 - 50 in minor units.
  EXPECT_EQ(a.AmountMinor, -1050);
  EXPECT_EQ(a.Type, "CARD_PAYMENT");
  EXPECT_EQ(a.Counterparty, "");
  EXPECT_EQ(a.BalanceMinor, 8950);
  // A zero fee adds nothing.
  const RawTxn& b = (*got)[1];
  EXPECT_EQ(b.Description, "Transfer to DE89370400440532013000");
  EXPECT_EQ(b.AmountMinor, -2000);
  EXPECT_EQ(b.Counterparty, "DE89370400440532013000");
  // The IBAN must be a whole word: the first one is glued to an x.
  const RawTxn& c = (*got)[2];
  EXPECT_EQ(c.Counterparty, "GB29NWBK60161331926819");
  // An amount without decimals is still scaled: 100 becomes 10000 at two digits.
  EXPECT_EQ(c.AmountMinor, 10000);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(RevolutTest, WarningsForLeftOutRows) {
  // Only the row "ok" passes both filters. The rest are left out by state, for want of a balance,
  // or by currency; p1 and p2 differ in having a balance but share the PENDING count.
  auto got = parse(std::string(kHeader) +
                   "A,,,2024-01-01 10:00:00,p1,-1,,EUR,PENDING,\n"
                   "A,,,2024-01-02 10:00:00,r1,-1,,EUR,REVERTED,5\n"
                   "A,,,2024-01-03 10:00:00,p2,-1,,EUR,PENDING,5\n"
                   "A,,,2024-01-04 10:00:00,u1,-1,,EUR,,5\n"
                   "A,,,2024-01-05 10:00:00,c1,-1,,EUR,COMPLETED,\n"
                   "A,,,2024-01-06 10:00:00,d1,-1,,usd,COMPLETED,5\n"
                   "A,,,2024-01-07 10:00:00,d2,-1,,USD,COMPLETED,5\n"
                   "A,,,2024-01-08 10:00:00,g1,-1,,GBP,COMPLETED,5\n"
                   "A,,,2024-01-09 10:00:00,ok,-1,,Eur,COMPLETED,5\n"
                   "A,,,2024-01-10 10:00:00,lower,-1,,EUR,completed,5\n");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Description, "ok");
  // States come first and currencies after them, each in byte order, which puts "completed" behind
  // "REVERTED". The rows in usd and USD share one count.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "skipped 1 COMPLETED transaction",
                "skipped 2 PENDING transactions",
                "skipped 1 REVERTED transaction",
                "skipped 1 completed transaction",
                "skipped 1 unfinished transaction",
                "skipped 1 row in GBP; give that currency its own account folder to import them",
                "skipped 2 rows in USD; give that currency its own account folder to import them",
            }));
}

TEST_F(RevolutTest, WarningsDescribeOnlyTheLatestParse) {
  ASSERT_TRUE(parse(std::string(kHeader) + "A,,,2024-01-01,p,-1,,EUR,PENDING,\n", "a.csv"));
  EXPECT_EQ(warnings(), std::vector<std::string>{"skipped 1 PENDING transaction"});
  // The same parser reads a second file, and the PENDING count must be gone.
  ASSERT_TRUE(parse(std::string(kHeader) + "A,,,2024-01-01,p,-1,,EUR,DECLINED,\n", "b.csv"));
  EXPECT_EQ(warnings(), std::vector<std::string>{"skipped 1 DECLINED transaction"});
  // Even a parse that stops at the missing header has cleared the old warnings.
  ASSERT_FALSE(parse("", "c.csv"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(RevolutTest, SortsByCompletionStably) {
  // Newest first, with three rows of equal time and a record of bare commas between them. The
  // blank record is dropped and the three keep their file order.
  auto got = parse(std::string(kHeader) +
                   "A,,,2024-01-03 08:00:00,newest,-1,,EUR,COMPLETED,1\n"
                   "A,,,2024-01-02 08:00:00,same 1,-1,,EUR,COMPLETED,2\n"
                   "A,,,2024-01-02 08:00:00,same 2,-1,,EUR,COMPLETED,3\n"
                   ",,,,,,,,,\n"
                   "A,,,2024-01-01 23:59:59,oldest,-1,,EUR,COMPLETED,4\n"
                   "A,,,2024-01-02 08:00:00,same 3,-1,,EUR,COMPLETED,5\n");
  ASSERT_TRUE(got) << got.error().message;
  std::vector<std::string> order;
  for (const auto& t : *got)
    order.push_back(t.Description);
  EXPECT_EQ(order, (std::vector<std::string>{"oldest", "same 1", "same 2", "same 3", "newest"}));
}

TEST_F(RevolutTest, HeaderIndex) {
  // Any column order, extra columns, trimmed names, the later duplicate wins,
  // and short records read as empty cells.
  auto got = parse(
      " Balance ,State,Currency,Fee,Amount,Description,Description,Completed Date,Type,Extra\n"
      "7.00,COMPLETED,EUR,,1.00,first,second,2024-05-01,T,x\n"
      "8.00,PENDING\n"
      "9.00\n");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  // Two columns are called Description, and the one further right supplies the cell.
  EXPECT_EQ((*got)[0].Description, "second");
  EXPECT_EQ((*got)[0].Type, "T");
  EXPECT_EQ((*got)[0].BalanceMinor, 700);
  // "8.00,PENDING" ends before the currency and "9.00" before the state. Neither fails: the
  // missing cells are empty, and the state test settles both rows before the currency matters.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"skipped 1 PENDING transaction",
                                                  "skipped 1 unfinished transaction"}));
}

TEST_F(RevolutTest, EmptyAndHeaderOnly) {
  auto empty = parse("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, path() + " is empty");
  // The reader passes over empty lines, so a file made of nothing else has no header and counts as
  // empty.
  auto blankLines = parse("\n\r\n");
  ASSERT_FALSE(blankLines);
  EXPECT_EQ(blankLines.error().message, path() + " is empty");
  // A header without rows is a valid statement with no transactions.
  auto header = parse(kHeader);
  ASSERT_TRUE(header) << header.error().message;
  EXPECT_TRUE(header->empty());
  EXPECT_TRUE(warnings().empty());
}

TEST_F(RevolutTest, Failures) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;  // after "PATH"
  };
  // Some texts need a word. The missing-column message quotes the header untrimmed, hence its
  // double spaces. The first ten bytes of "2024-3-5 10:00" are "2024-3-5 1", which is what the
  // date error shows. The record ",," is row 2 and the empty line has no number, so the bad amount
  // is in row 3. In the last case each value fits int64_t, but -9223372036854775800 less
  // 9223372036854775800 does not.
  const Case cases[] = {
      {"missing Fee and Balance", "Type,Completed Date, Description ,Amount,Currency,State\n",
       ": statement is missing the Fee, Balance column(s); header was [Type Completed Date  "
       "Description  Amount Currency State]"},
      {"bad completed date", std::string(kHeader) + "A,,,5.3.2024,x,-1,,EUR,COMPLETED,1\n",
       ": row 2: completed date \"5.3.2024\": parsing time \"5.3.2024\" as \"2006-01-02\": "
       "cannot parse \"5.3.2024\" as \"2006\""},
      {"only the first ten bytes are read",
       std::string(kHeader) + "A,,,2024-3-5 10:00,x,-1,,EUR,COMPLETED,1\n",
       ": row 2: completed date \"2024-3-5 10:00\": parsing time \"2024-3-5 1\" as "
       "\"2006-01-02\": cannot parse \"3-5 1\" as \"01\""},
      {"bad amount, blank rows counted",
       std::string(kHeader) + ",,\n\nA,,,2024-01-01,x,abc,,EUR,COMPLETED,1\n",
       ": row 3: amount: cannot parse amount \"abc\""},
      {"bad fee", std::string(kHeader) + "A,,,2024-01-01,x,1,1.2.3,EUR,COMPLETED,1\n",
       ": row 2: fee: cannot parse amount \"1.2.3\": multiple decimal separators"},
      {"bad balance", std::string(kHeader) + "A,,,2024-01-01,x,1,,EUR,COMPLETED,-\n",
       ": row 2: balance: cannot parse amount \"-\""},
      {"amount less fee beyond range",
       std::string(kHeader) +
           "A,,,2024-01-01,x,-92233720368547758.00,92233720368547758.00,EUR,COMPLETED,1\n",
       ": row 2: amount -92233720368547758.00 less fee 92233720368547758.00 is out of range"},
  };
  for (const auto& c : cases) {
    // Names the case in any failure, since all of them share the same assertions.
    SCOPED_TRACE(c.name);
    auto got = parse(c.content);
    ASSERT_FALSE(got);
    // Compares the whole message, so the path must appear exactly once, at the front.
    EXPECT_EQ(got.error().message, path() + c.want);
  }
}

TEST_F(RevolutTest, MissingFile) {
  // Calls the parser directly, because the fixture's parse would create the file first.
  auto got = parser->Parse(path("none.csv"), acct);
  ASSERT_FALSE(got);
  // The open error has to arrive without a second path in front of it.
  EXPECT_EQ(got.error().message, "open " + path("none.csv") + ": No such file or directory");
}

}  // namespace
}  // namespace orvex::parser
