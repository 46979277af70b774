// The journal export: account names, tag signs, transfers, the closing
// balance of each day as an assertion (relative to a balance the statements
// start from), and the opening balance a lower bound brings.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "store/store_testing.h"

namespace orvex::journal {
namespace {

// Both functions run while the table is built. The wanted names show the rules. A run of
// characters other than ASCII letters and digits becomes one dash, so the é and the space in "café
// bar" give the single dash of "Caf-bar". A component with nothing left becomes X. The income flag
// picks the prefix only if the tag doesn't already start with a known kind followed by a further
// component, which is why "Liabilities:Loan" ignores it and "expenses" alone does not count.
TEST(JournalNames, AccountsFromSlugsAndTags) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"slug capitalised",          AssetAccount("checking"),          "Assets:Bank:Checking"},
      {"dash kept",                 AssetAccount("ofx-checking"),      "Assets:Bank:Ofx-checking"},
      {"other runs one dash",       AssetAccount("my__card.2"),        "Assets:Bank:My-card-2"},
      {"nothing usable",            AssetAccount("__"),                "Assets:Bank:X"},
      {"spending tag",              TagAccount("eating out", false),   "Expenses:Eating-out"},
      {"income tag",                TagAccount("salary", true),        "Income:Salary"},
      {"colons make a hierarchy",   TagAccount("car:fuel", false),     "Expenses:Car:Fuel"},
      {"non-ASCII becomes a dash",  TagAccount("café bar", false),     "Expenses:Caf-bar"},
      {"empty component",           TagAccount("a::b", false),         "Expenses:A:X:B"},
      {"a tag that is an account",  TagAccount("Expenses:Groceries", false), "Expenses:Groceries"},
      {"of any kind and case",      TagAccount("income:salary", false), "Income:Salary"},
      {"whatever its sign",         TagAccount("Liabilities:Loan", true), "Liabilities:Loan"},
      {"a kind alone is no account", TagAccount("expenses", false),     "Expenses:Expenses"},
      {"an unknown kind is a tag",  TagAccount("Food:Bakery", true),   "Income:Food:Bakery"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // All cases share one EXPECT_EQ line, so the trace is what tells which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The three names are matched to their enum values, and an unknown one must fail rather than fall
// back to the default flavor.
TEST(JournalNames, Flavors) {
  EXPECT_EQ(ParseFlavor("ledger").value(), Flavor::Ledger);
  EXPECT_EQ(ParseFlavor("hledger").value(), Flavor::HLedger);
  EXPECT_EQ(ParseFlavor("beancount").value(), Flavor::Beancount);
  auto bad = ParseFlavor("csv");
  // Fatal on purpose: the next check reads error(), which may only be read from a result that
  // holds no value.
  ASSERT_FALSE(bad.has_value());
  // The message names the --format option and lists the accepted values, so adding a flavor means
  // changing this text too.
  EXPECT_EQ(bad.error().message,
            "invalid value \"csv\" for --format: expected ledger, hledger or beancount");
}

// "main" (EUR) whose statements start from 100.00, and "savings" (EUR).
class JournalTest : public store::testing::StoreTest {
 protected:
  // The base is set up first because everything after it works on the inherited db, account and
  // file. A failed ASSERT here also keeps the test body from running, so no test sees half a
  // fixture.
  void SetUp() override {
    StoreTest::SetUp();
    auto id = db.UpsertAccount({.Slug = "savings", .Name = "Savings", .Currency = "EUR"});
    ASSERT_TRUE(id.has_value());
    savings = *id;
    // Savings gets a source file of its own, whose id is handed to add for the rows of that
    // account.
    auto f = db.SourceFile(savings, "savings/q1.csv", std::string(64, 'b'), "2024-02-01T10:00:00Z");
    ASSERT_TRUE(f.has_value());
    // The balance is the one after the row: 3000.00 less the 2000.00 paid in leaves 1000.00 that
    // no row explains. The export subtracts this amount from each later stated balance of the
    // account, so 3000.00 is asserted as 2000.00.
    add(account, "a", "2024-01-02", "SALARY \"JAN\"", 200000, 300000, "salary");
    // This row states no balance, so the day's assertion has to come from the refund below:
    // 3000.00 - 10.50 + 2.50 = 2992.00. The two share a date and must stay in this order.
    add(account, "b", "2024-01-05", "Shop", -1050, std::nullopt, "groceries");
    add(account, "c", "2024-01-05", "Refund", 250, 299200, "groceries");
    add(account, "d", "2024-01-09", "To savings", -50000, 249200, "", true);
    // No balance is stated for savings, so the export has neither a starting amount to mention nor
    // anything to assert for it. The transfer mark alone doesn't join this row to "d"; that takes
    // an entry in Options::Pairs.
    add(savings, "e", "2024-01-10", "From main", 50000, std::nullopt, "", true, *f);
    // With neither a tag nor a transfer mark, the row goes to Expenses:Untagged. Its February date
    // also puts it outside the January range used below.
    add(account, "f", "2024-02-01", "Bakery", -300, std::nullopt, "");
  }
  // Inserts one row with the tag and the transfer mark set as if by a rule. The amount and the
  // balance are in cents, and nullopt means the statement gave no balance. Each row needs its own
  // fp, since the pair test finds rows by it.
  void add(int64_t acct, std::string fp, std::string date, std::string desc, int64_t amount,
           std::optional<int64_t> balance, std::string tag, bool transfer = false,
           int64_t fileID = 0) {
    // A fileID of 0 stands for the inherited file, so rows of another account must pass the id of
    // their own.
    auto t = store::testing::Txn(acct, fileID ? fileID : file, fp, date, desc, amount);
    t.BalanceMinor = balance;
    t.RuleTag = tag;
    t.RuleTransfer = transfer;
    Insert(t);
  }
  // Returns the whole journal as text. A failed export is reported with EXPECT, since ASSERT can't
  // be used in a function that returns a value, and the caller then compares whatever was written
  // up to that point.
  std::string exported(const Options& o) {
    std::ostringstream out;
    auto done = Export(db, o, out);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    return out.str();
  }
  int64_t savings = 0;
};

// Without Pairs each side of the transfer is an entry of its own, and the +500.00 and -500.00 on
// Assets:Transfers cancel out. The refund shows that a positive amount doesn't by itself make an
// income account: it stays under Expenses:Groceries as -2.50. Only rows with a stated balance
// carry an assertion, here 2992.00 - 1000.00 = 1992.00.
TEST_F(JournalTest, Hledger) {
  EXPECT_EQ(exported({.Tool = Flavor::HLedger}),
            "; hledger journal exported by orvex\n"
            "; Assets:Bank:Main: Main (main)\n"
            ";   its statements start from 1000.00 EUR that no transaction in orvex accounts for; "
            "the balance assertions leave it out\n"
            "; Assets:Bank:Savings: Savings (savings)\n"
            "\n"
            "commodity 1000.00 EUR\n"
            "account Assets:Bank:Main\n"
            "account Assets:Bank:Savings\n"
            "account Assets:Transfers\n"
            "account Expenses:Groceries\n"
            "account Expenses:Untagged\n"
            "account Income:Salary\n"
            "\n"
            "2024-01-02 * SALARY \"JAN\"\n"
            "    Assets:Bank:Main  2000.00 EUR = 2000.00 EUR\n"
            "    Income:Salary  -2000.00 EUR\n"
            "\n"
            "2024-01-05 * Shop\n"
            "    Assets:Bank:Main  -10.50 EUR\n"
            "    Expenses:Groceries  10.50 EUR\n"
            "\n"
            "2024-01-05 * Refund\n"
            "    Assets:Bank:Main  2.50 EUR = 1992.00 EUR\n"
            "    Expenses:Groceries  -2.50 EUR\n"
            "\n"
            "2024-01-09 * To savings\n"
            "    Assets:Bank:Main  -500.00 EUR = 1492.00 EUR\n"
            "    Assets:Transfers  500.00 EUR\n"
            "\n"
            "2024-01-10 * From main\n"
            "    Assets:Bank:Savings  500.00 EUR\n"
            "    Assets:Transfers  -500.00 EUR\n"
            "\n"
            "2024-02-01 * Bakery\n"
            "    Assets:Bank:Main  -3.00 EUR\n"
            "    Expenses:Untagged  3.00 EUR\n"
            "\n");
}

// A Beancount balance directive holds at the start of its day, so the closing balance of
// 2024-01-05 is asserted on 2024-01-06, and the one of 2024-01-09 comes before the entry of
// 2024-01-10. Accounts must be open before they are used, hence the open lines dated by the first
// transaction. Descriptions are quoted strings here, so the quotes inside them are escaped.
TEST_F(JournalTest, Beancount) {
  EXPECT_EQ(exported({.Tool = Flavor::Beancount}),
            "; Beancount journal exported by orvex\n"
            "; Assets:Bank:Main: Main (main)\n"
            ";   its statements start from 1000.00 EUR that no transaction in orvex accounts for; "
            "the balance assertions leave it out\n"
            "; Assets:Bank:Savings: Savings (savings)\n"
            "\n"
            "2024-01-02 commodity EUR\n"
            "2024-01-02 open Assets:Bank:Main\n"
            "2024-01-02 open Assets:Bank:Savings\n"
            "2024-01-02 open Assets:Transfers\n"
            "2024-01-02 open Expenses:Groceries\n"
            "2024-01-02 open Expenses:Untagged\n"
            "2024-01-02 open Income:Salary\n"
            "\n"
            "2024-01-02 * \"SALARY \\\"JAN\\\"\"\n"
            "  Assets:Bank:Main  2000.00 EUR\n"
            "  Income:Salary  -2000.00 EUR\n"
            "\n"
            "2024-01-03 balance Assets:Bank:Main  2000.00 EUR\n"
            "\n"
            "2024-01-05 * \"Shop\"\n"
            "  Assets:Bank:Main  -10.50 EUR\n"
            "  Expenses:Groceries  10.50 EUR\n"
            "\n"
            "2024-01-05 * \"Refund\"\n"
            "  Assets:Bank:Main  2.50 EUR\n"
            "  Expenses:Groceries  -2.50 EUR\n"
            "\n"
            "2024-01-06 balance Assets:Bank:Main  1992.00 EUR\n"
            "\n"
            "2024-01-09 * \"To savings\"\n"
            "  Assets:Bank:Main  -500.00 EUR\n"
            "  Assets:Transfers  500.00 EUR\n"
            "\n"
            "2024-01-10 balance Assets:Bank:Main  1492.00 EUR\n"
            "\n"
            "2024-01-10 * \"From main\"\n"
            "  Assets:Bank:Savings  500.00 EUR\n"
            "  Assets:Transfers  -500.00 EUR\n"
            "\n"
            "2024-02-01 * \"Bakery\"\n"
            "  Assets:Bank:Main  -3.00 EUR\n"
            "  Expenses:Untagged  3.00 EUR\n"
            "\n");
}

// The opening amount is the sum of the rows before the range: 2000.00 - 10.50 + 2.50 = 1992.00.
// Savings held nothing by then and gets no opening entry. The 1000.00 start is still worked out
// from rows before the range, or the assertion of 1492.00 would not hold. Accounts used only
// outside the range, such as Income:Salary, are not declared.
TEST_F(JournalTest, FromOpensWithTheBalanceBefore) {
  EXPECT_EQ(exported({.Tool = Flavor::Ledger, .From = "2024-01-06", .To = "2024-01-31"}),
            "; ledger journal exported by orvex, 2024-01-06 to 2024-01-31\n"
            "; Assets:Bank:Main: Main (main)\n"
            ";   its statements start from 1000.00 EUR that no transaction in orvex accounts for; "
            "the balance assertions leave it out\n"
            "; Assets:Bank:Savings: Savings (savings)\n"
            "\n"
            "commodity EUR\n"
            "account Assets:Bank:Main\n"
            "account Assets:Bank:Savings\n"
            "account Assets:Transfers\n"
            "account Equity:Opening-Balances\n"
            "\n"
            "2024-01-06 * Opening balance\n"
            "    Assets:Bank:Main  1992.00 EUR\n"
            "    Equity:Opening-Balances  -1992.00 EUR\n"
            "\n"
            "2024-01-09 * To savings\n"
            "    Assets:Bank:Main  -500.00 EUR = 1492.00 EUR\n"
            "    Assets:Transfers  500.00 EUR\n"
            "\n"
            "2024-01-10 * From main\n"
            "    Assets:Bank:Savings  500.00 EUR\n"
            "    Assets:Transfers  -500.00 EUR\n"
            "\n");
}

// Slugs and tags that differ only in case or punctuation, and a tag that
// reads like the untagged rows' account, keep journal accounts of their own.
TEST_F(JournalTest, NamesThatWouldMergeStayApart) {
  // The dot leaves nothing behind in the account name, so "main." would also become
  // Assets:Bank:Main. It gets the suffix -2, and the header lines tell which slug is which.
  auto other = db.UpsertAccount({.Slug = "main.", .Name = "Main too", .Currency = "EUR"});
  ASSERT_TRUE(other.has_value());
  auto f = db.SourceFile(*other, "main./q1.csv", std::string(64, 'c'), "2024-02-01T10:00:00Z");
  ASSERT_TRUE(f.has_value());
  // This lunch comes before the dinner, yet its tag is the one that gets the suffix, so the order
  // of the rows doesn't decide who keeps the plain name.
  add(*other, "g", "2024-03-01", "Lunch", -700, std::nullopt, "eating out", false, *f);
  add(*other, "h", "2024-03-02", "Dinner", -900, std::nullopt, "Eating-out", false, *f);
  // Expenses:Untagged stays reserved although no untagged row lies in this range, so the tag
  // "untagged" gets the suffix even here.
  add(*other, "i", "2024-03-03", "Odd", -100, std::nullopt, "untagged", false, *f);
  // The bakery row falls before the range, so main opens with 1492.00 - 3.00 = 1489.00. The new
  // account has no earlier rows and no opening entry.
  const std::string got = exported({.Tool = Flavor::Ledger, .From = "2024-03-01"});
  EXPECT_EQ(got,
            "; ledger journal exported by orvex, 2024-03-01 to end\n"
            "; Assets:Bank:Main: Main (main)\n"
            ";   its statements start from 1000.00 EUR that no transaction in orvex accounts for; "
            "the balance assertions leave it out\n"
            "; Assets:Bank:Main-2: Main too (main.)\n"
            "; Assets:Bank:Savings: Savings (savings)\n"
            "; Expenses:Eating-out-2: the tag \"eating out\"\n"
            "; Expenses:Untagged-2: the tag \"untagged\"\n"
            "\n"
            "commodity EUR\n"
            "account Assets:Bank:Main\n"
            "account Assets:Bank:Main-2\n"
            "account Assets:Bank:Savings\n"
            "account Equity:Opening-Balances\n"
            "account Expenses:Eating-out\n"
            "account Expenses:Eating-out-2\n"
            "account Expenses:Untagged-2\n"
            "\n"
            "2024-03-01 * Opening balance\n"
            "    Assets:Bank:Main  1489.00 EUR\n"
            "    Equity:Opening-Balances  -1489.00 EUR\n"
            "\n"
            "2024-03-01 * Opening balance\n"
            "    Assets:Bank:Savings  500.00 EUR\n"
            "    Equity:Opening-Balances  -500.00 EUR\n"
            "\n"
            "2024-03-01 * Lunch\n"
            "    Assets:Bank:Main-2  -7.00 EUR\n"
            "    Expenses:Eating-out-2  7.00 EUR\n"
            "\n"
            "2024-03-02 * Dinner\n"
            "    Assets:Bank:Main-2  -9.00 EUR\n"
            "    Expenses:Eating-out  9.00 EUR\n"
            "\n"
            "2024-03-03 * Odd\n"
            "    Assets:Bank:Main-2  -1.00 EUR\n"
            "    Expenses:Untagged-2  1.00 EUR\n"
            "\n");
}

// A pair is one entry on the day of its side that pays out, the other side
// written with it and not again. Savings receives the second pair the day
// before it is sent: hledger dates that posting by its own day and reads the
// day's stated balance after the entry; ledger and Beancount book it on the
// entry's day, so the balance they assert there leaves it out.
TEST_F(JournalTest, PairsAreOneEntryBetweenTheBanks) {
  // The balance agrees with the rows, 500.00 + 700.00 = 1200.00, so savings has no unexplained
  // start. The square brackets are there because hledger reads a bracketed date in a comment as a
  // posting date; the export has to write them as parentheses.
  add(savings, "g", "2024-01-20", "Arrives [2024-01-01] first", 70000, 120000, "", true);
  add(account, "h", "2024-01-21", "Sent later", -70000, 179200, "", true);
  // Finds a row by its fingerprint, because add returns no id and the pairs are keyed by id. If
  // nothing matches, the result is a default transaction.
  const auto row = [&](std::string_view fp) {
    model::Transaction t;
    auto read = db.EachTransaction({}, [&](const model::Transaction& x) {
      if (x.Fingerprint == fp)
        t = x;
      return true;
    });
    EXPECT_TRUE(read.has_value());
    return t;
  };
  Options options;
  // Each pair is entered from both sides, as Options::Pairs expects, so two transfers make four
  // entries. The first element spells out std::pair so that the type of the list can be deduced.
  for (const auto& [self, other] : {std::pair{"d", "e"}, {"e", "d"}, {"g", "h"}, {"h", "g"}}) {
    const model::Transaction o = row(other);
    options.Pairs.emplace(row(self).ID,
                          PairedSide{o.ID, o.AccountID, o.Date, o.AmountMinor, o.Description});
  }
  struct Case {
    Flavor tool;
    std::string want;  // from the first pair to the row after the second
  };
  // The second pair tells the tools apart. hledger counts the 700.00 on 2024-01-20 by its posting
  // date and can assert 1200.00, but only once the entry of 2024-01-21 has been written. The other
  // two don't have the money until 2024-01-21, so they assert 1200.00 - 700.00 = 500.00 ahead of
  // that entry.
  const Case cases[] = {
      {Flavor::HLedger,
       "2024-01-09 * To savings\n"
       "    ; received by Assets:Bank:Savings on 2024-01-10 as From main\n"
       "    Assets:Bank:Main  -500.00 EUR = 1492.00 EUR\n"
       "    Assets:Bank:Savings  500.00 EUR  ; date:2024-01-10\n\n"
       "2024-01-21 * Sent later\n"
       "    ; received by Assets:Bank:Savings on 2024-01-20 as Arrives (2024-01-01) first\n"
       "    Assets:Bank:Main  -700.00 EUR = 792.00 EUR\n"
       "    Assets:Bank:Savings  700.00 EUR  ; date:2024-01-20\n\n"
       "2024-01-20 * Balance stated by the bank\n"
       "    Assets:Bank:Savings  0 EUR = 1200.00 EUR\n\n"
       "2024-02-01 * Bakery\n"},
      {Flavor::Ledger,
       "2024-01-09 * To savings\n"
       "    ; received by Assets:Bank:Savings on 2024-01-10 as From main\n"
       "    Assets:Bank:Main  -500.00 EUR = 1492.00 EUR\n"
       "    Assets:Bank:Savings  500.00 EUR\n\n"
       "2024-01-20 * Balance stated by the bank\n"
       "    Assets:Bank:Savings  0 EUR = 500.00 EUR\n\n"
       "2024-01-21 * Sent later\n"
       "    ; received by Assets:Bank:Savings on 2024-01-20 as Arrives (2024-01-01) first\n"
       "    Assets:Bank:Main  -700.00 EUR = 792.00 EUR\n"
       "    Assets:Bank:Savings  700.00 EUR\n\n"
       "2024-02-01 * Bakery\n"},
      {Flavor::Beancount,
       "2024-01-09 * \"To savings\"\n"
       "  ; received by Assets:Bank:Savings on 2024-01-10 as From main\n"
       "  Assets:Bank:Main  -500.00 EUR\n"
       "  Assets:Bank:Savings  500.00 EUR\n\n"
       "2024-01-10 balance Assets:Bank:Main  1492.00 EUR\n\n"
       "2024-01-21 balance Assets:Bank:Savings  500.00 EUR\n\n"
       "2024-01-21 * \"Sent later\"\n"
       "  ; received by Assets:Bank:Savings on 2024-01-20 as Arrives (2024-01-01) first\n"
       "  Assets:Bank:Main  -700.00 EUR\n"
       "  Assets:Bank:Savings  700.00 EUR\n\n"
       "2024-01-22 balance Assets:Bank:Main  792.00 EUR\n\n"
       "2024-02-01 * \"Bakery\"\n"},
  };
  for (const Case& c : cases) {
    // Only the tool changes between rounds; the pairs are shared by all three.
    options.Tool = c.tool;
    const std::string got = exported(options);
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
    // With every transfer paired, the clearing account must not appear at all, not even as a
    // declaration.
    EXPECT_EQ(got.find("Assets:Transfers"), std::string::npos) << got;
  }

  // A side before the range is in the opening balance: the other one goes
  // through the clearing account.
  options.Tool = Flavor::Ledger;
  // The payment of 2024-01-09 now falls before the range while its receipt on 2024-01-10 is
  // inside. The pair is still in the map, so this checks that the export looks at the dates of
  // both sides and not just at whether a pair exists.
  options.From = "2024-01-10";
  const std::string ranged = exported(options);
  EXPECT_NE(ranged.find("2024-01-10 * From main\n"
                        "    Assets:Bank:Savings  500.00 EUR\n"
                        "    Assets:Transfers  -500.00 EUR\n"),
            std::string::npos)
      << ranged;
  // The second pair lies wholly in the range and is still one entry, dated by the side that pays
  // out.
  EXPECT_NE(ranged.find("2024-01-21 * Sent later\n"), std::string::npos) << ranged;
}

}  // namespace
}  // namespace orvex::journal
