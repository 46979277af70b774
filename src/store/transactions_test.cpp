// Inserting with deduplication by fingerprint, and listing with every filter:
// order, account, untagged, month, search (normalised, in memory), limit,
// keyset paging and skipping; the count agrees with every listing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::Query;
using testing::QueryOne;
using testing::StoreTest;
using testing::Txn;
using IDs = std::vector<int64_t>;

// Keeps the order and any repeats of txns, so comparing the result with an expected list checks
// the order as well as the membership.
IDs IDsOf(const std::vector<model::Transaction>& txns) {
  IDs out;
  for (const auto& t : txns)
    out.push_back(t.ID);
  return out;
}

// Adds nothing to StoreTest; it gives these tests their suite name and ListingTest a fixture to
// extend.
class TransactionsTest : public StoreTest {};

TEST_F(TransactionsTest, InsertKeepsTheFirstRow) {
  model::Transaction first = Txn(account, file, "fp1", "2024-01-05", "Coffee", -350);
  first.Counterparty = "Cafe";
  first.Type = "CARD";
  first.BalanceMinor = 10000;
  first.RuleTag = "food";
  first.RuleTransfer = true;
  first.ManualTag = "ignored";   // never written by insertion
  first.ManualTransfer = false;  // never written by insertion
  // The result has two levels: an error, or a bool telling whether a row was added. It must be
  // known to hold a value before it is dereferenced.
  auto ins = db.InsertTransaction(first);
  ASSERT_TRUE(ins.has_value()) << ins.error().message;
  EXPECT_TRUE(*ins);

  // The duplicate comes from a second file and differs in date, description, amount and rule tag.
  // Only the account and the fingerprint are left to identify it as the same row.
  auto f2 = db.SourceFile(account, "main/feb.csv", "b", "t");
  ASSERT_TRUE(f2.has_value());
  model::Transaction dup = Txn(account, *f2, "fp1", "2024-02-01", "Other", 999);
  dup.RuleTag = "other";
  auto again = db.InsertTransaction(dup);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // A repeated fingerprint is a success that added nothing, not an error.
  EXPECT_FALSE(*again);

  auto txns = db.Transactions({});
  ASSERT_TRUE(txns.has_value()) << txns.error().message;
  // Fatal on a wrong size, because the next line takes the first element.
  ASSERT_EQ(txns->size(), 1u);
  const model::Transaction& t = (*txns)[0];
  EXPECT_EQ(t.AccountID, account);
  EXPECT_EQ(t.AccountSlug, "main");
  EXPECT_EQ(t.Currency, "EUR");
  EXPECT_EQ(t.MinorDigits, 2);
  EXPECT_EQ(t.Fingerprint, "fp1");
  EXPECT_EQ(t.Date, "2024-01-05");
  EXPECT_EQ(t.Description, "Coffee");
  EXPECT_EQ(t.AmountMinor, -350);
  // The listing names the source by its path alone; the id is left at 0 although the row was
  // inserted with one.
  EXPECT_EQ(t.SourceFileID, 0);
  EXPECT_EQ(t.SourcePath, "main/jan.csv");
  EXPECT_EQ(t.Counterparty, "Cafe");
  EXPECT_EQ(t.Type, "CARD");
  EXPECT_EQ(t.BalanceMinor, std::optional<int64_t>(10000));
  EXPECT_EQ(t.RuleTag, "food");
  EXPECT_TRUE(t.RuleTransfer);
  // The insertion was given "ignored" and false, yet the row reads back with no manual tag and no
  // manual decision. An import therefore cannot pass for a choice made by hand.
  EXPECT_EQ(t.ManualTag, "");
  EXPECT_FALSE(t.ManualTransfer.has_value());

  // The same fingerprint in another account is another row.
  auto other = db.UpsertAccount({.Slug = "card", .Name = "Card", .Currency = "USD"});
  ASSERT_TRUE(other.has_value());
  // The file was registered under the first account, so this also shows that a row's file need not
  // belong to the row's account.
  auto ins2 = db.InsertTransaction(Txn(*other, file, "fp1", "2024-01-05", "Coffee", -350));
  ASSERT_TRUE(ins2.has_value());
  EXPECT_TRUE(*ins2);
  // One row per account: the duplicate in the first account added none.
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions"), "2");
}

TEST_F(TransactionsTest, StorageOfEmptyAndAbsentValues) {
  const int64_t id = Insert("fp", "2024-01-01", "x");
  // SQLite's quote() writes NULL as the word NULL and empty text as '', which tells the two apart.
  // Plain concatenation would not do, as a single NULL operand makes the whole result NULL. Here
  // both tags, the balance and the manual transfer are NULL, the rule transfer is 0 and the
  // counterparty is empty text.
  EXPECT_EQ(QueryOne(db,
                     "SELECT quote(rule_tag) || quote(manual_tag) || quote(balance_minor) || "
                     "quote(rule_transfer) || quote(manual_transfer) || quote(counterparty) "
                     "FROM transactions"),
            "NULLNULLNULL0NULL''");
  auto txns = db.Transactions({});
  ASSERT_TRUE(txns.has_value());
  ASSERT_EQ(txns->size(), 1u);
  EXPECT_EQ((*txns)[0].ID, id);
  EXPECT_FALSE((*txns)[0].BalanceMinor.has_value());
  EXPECT_FALSE((*txns)[0].ManualTransfer.has_value());
  // A tag stored as NULL reads back as empty text, so a reader of the row has one form of "no tag"
  // to test for.
  EXPECT_EQ((*txns)[0].RuleTag, "");
}

TEST_F(TransactionsTest, MissingSourceFileReadsAsEmptyPath) {
  // With foreign keys enforced the insertion below would be refused, since no source file has the
  // id 777.
  ASSERT_TRUE(db.Exec("PRAGMA foreign_keys = OFF").has_value());
  Insert(Txn(account, 777, "fp", "2024-01-01", "orphan", 1));
  auto txns = db.Transactions({});
  ASSERT_TRUE(txns.has_value());
  ASSERT_EQ(txns->size(), 1u);
  // The row must still be listed. An inner join with the source files would drop it instead of
  // giving an empty path.
  EXPECT_EQ((*txns)[0].SourcePath, "");
}

TEST_F(TransactionsTest, InsertFailures) {
  // The file is valid and the account is not, so the account reference is what fails. A repeated
  // fingerprint is passed over quietly, but a broken reference has to come back as an error.
  auto bad = db.InsertTransaction(Txn(4242, file, "fp", "2024-01-01", "x", 1));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "insert transaction: FOREIGN KEY constraint failed");
  // The cached statement is usable again after a failure.
  Insert("fp", "2024-01-01", "x");
}

TEST_F(TransactionsTest, InsertManyStoresInOrderAndCountsTheNewRows) {
  // Two full chunks and a remainder; rows 5 and 70 are stored already and
  // row 100 repeats row 99 within the same call.
  const std::size_t n = 2 * DB::kInsertChunk + 3;
  // These two take the ids 1 and 2, which the "id > 2" of the query below relies on to leave them
  // out.
  Insert("fp5", "2023-01-01", "stored before");
  Insert("fp70", "2023-01-01", "stored before");
  std::vector<model::Transaction> rows;
  for (std::size_t i = 0; i < n; ++i) {
    // The index goes into both the description and the amount, so values bound to the wrong row of
    // a chunk would show. Row 100 has the fingerprint "fp99" but the description "row 100".
    auto t = Txn(account, file, "fp" + std::to_string(i == 100 ? 99 : i), "2024-01-01",
                 "row " + std::to_string(i), -static_cast<int64_t>(i));
    t.Counterparty = "cp";
    t.Type = i % 2 ? "CARD" : "";
    // Cycles of 2, 3 and 5 give neighbouring rows different mixes of present and absent values.
    // Row 0 has no type, balance or tag but is a transfer; row 1 has all three and is not.
    t.BalanceMinor = i % 3 ? std::optional<int64_t>(i) : std::nullopt;
    t.RuleTag = i % 2 ? "tag" : "";
    t.RuleTransfer = i % 5 == 0;
    rows.push_back(std::move(t));
  }
  auto added = db.InsertTransactions(rows);
  ASSERT_TRUE(added.has_value()) << added.error().message;
  // Only the new rows count: n less row 5, row 70 and row 100.
  EXPECT_EQ(*added, static_cast<int64_t>(n) - 3);

  std::vector<std::string> want;
  for (std::size_t i = 0; i < n; ++i) {
    // Row 100 is the one left out, not row 99, because the first of two equal fingerprints is kept
    // within a call too.
    if (i == 5 || i == 70 || i == 100)
      continue;
    const auto& t = rows[i];
    want.push_back(t.Fingerprint + "|" + t.Description + "|" + std::to_string(t.AmountMinor) + "|" +
                   t.Type + "|" + (t.BalanceMinor ? std::to_string(*t.BalanceMinor) : "") + "|" +
                   t.RuleTag + "|" + (t.RuleTransfer ? "1" : "0"));
  }
  // Ordering by id checks that the rows were stored in the order given. COALESCE is needed because
  // || with a NULL operand yields NULL.
  EXPECT_EQ(Query(db,
                  "SELECT fingerprint || '|' || description || '|' || amount_minor || '|' || "
                  "type || '|' || COALESCE(balance_minor, '') || '|' || COALESCE(rule_tag, '') || "
                  "'|' || rule_transfer FROM transactions WHERE id > 2 ORDER BY id"),
            want);
  // The COALESCE above would hide a tag stored as empty text, so this checks separately that the
  // even rows, given an empty tag, hold NULL.
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions WHERE rule_tag = ''"), "0");

  // A failing row fails its statement as a whole.
  std::vector<model::Transaction> bad;
  // Exactly one chunk, so the rows share a statement. Row 7 names an account that does not exist.
  for (std::size_t i = 0; i < DB::kInsertChunk; ++i)
    bad.push_back(
        Txn(i == 7 ? 4242 : account, file, "new" + std::to_string(i), "2024-01-02", "x", 1));
  auto failed = db.InsertTransactions(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "insert transaction: FOREIGN KEY constraint failed");
  // Rows new0 to new6 come before the failing one and must be gone as well.
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions WHERE fingerprint LIKE 'new%'"), "0");
}

// Rows in insertion order, with their ids, for the listing cases.
class ListingTest : public TransactionsTest {
 protected:
  // The base set-up runs first, as this one builds on its db, account and file. Dates and ids are
  // made to disagree: newest first the rows are d, c, b, f, a, e, while f has the highest id. Rows
  // b and c share a date, so that the id has to break the tie.
  void SetUp() override {
    TransactionsTest::SetUp();
    auto id = db.UpsertAccount({.Slug = "card", .Name = "Card", .Currency = "EUR"});
    ASSERT_TRUE(id.has_value());
    card = *id;
    // Rows a, b and c spell the same words with two spaces, with none, and in lower case after a
    // tab. A search for "coffee shop" is to find a and c but not b.
    a = Insert("a", "2024-03-01", "Coffee  Shop Center");
    b = Insert("b", "2024-03-31", "COFFEESHOP");
    c = Insert("c", "2024-03-31", "\tcoffee shop");
    d = Insert(Txn(card, file, "d", "2024-04-01", "Rent April", -90000));
    e = Insert("e", "2024-02-29", "Bakery");
    f = Insert(Txn(card, file, "f", "2024-03-15", "coffee shop card", -400));
    // Row a is tagged by hand, b and d by the rules; c, e and f stay untagged.
    ASSERT_TRUE(db.SetManualTag(a, "coffee").has_value());
    ASSERT_TRUE(
        db.ApplyRuleResults({{.ID = b, .Tag = "food"}, {.ID = d, .Tag = "rent"}}).has_value());
    // A transfer mark alone does not make a row tagged.
    ASSERT_TRUE(db.SetManualTransfer(e, true).has_value());
  }
  int64_t card = 0;
  int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

  // The filter lists want, in order, and counts, finds and reads them alike.
  void expectListed(const Filter& filter, const IDs& want) {
    // A failed ASSERT leaves only this helper, so the calling loop still goes on to its next case.
    auto txns = db.Transactions(filter);
    ASSERT_TRUE(txns.has_value()) << txns.error().message;
    EXPECT_EQ(IDsOf(*txns), want);
    auto n = db.CountTransactions(filter);
    ASSERT_TRUE(n.has_value()) << n.error().message;
    // The count respects the limit and the skip too: a limit of 2 over the six rows counts 2, not
    // 6.
    EXPECT_EQ(*n, static_cast<int64_t>(want.size())) << "counted as listed";
    // Ids found in one pass are compared only when the filter asks for no page, that is no limit,
    // skip or starting row. A limit of -1 means none, so that case is compared as well.
    if (filter.Limit <= 0 && filter.Skip == 0 && !filter.After) {
      auto ids = db.TransactionIDs(filter);
      ASSERT_TRUE(ids.has_value()) << ids.error().message;
      EXPECT_EQ(*ids, want) << "found in one pass as listed";
    }
    // Reading by id must return the rows in the order of the ids given, which here is the order of
    // the listing.
    auto byID = db.TransactionsByID(want);
    ASSERT_TRUE(byID.has_value()) << byID.error().message;
    // Fatal, because the loop below uses one index for both lists and needs them equally long.
    ASSERT_EQ(IDsOf(*byID), IDsOf(*txns));
    for (std::size_t i = 0; i < txns->size(); ++i) {
      const model::Transaction& listed = (*txns)[i];
      const model::Transaction& got = (*byID)[i];
      EXPECT_EQ(
          std::tie(got.AccountSlug, got.Date, got.Description, got.SourcePath, got.ManualTag,
                   got.RuleTag, got.ManualTransfer, got.AmountMinor),
          std::tie(listed.AccountSlug, listed.Date, listed.Description, listed.SourcePath,
                   listed.ManualTag, listed.RuleTag, listed.ManualTransfer, listed.AmountMinor));
    }
  }
};

// The report's split of a tag's rows: 0 counts as money in.
TEST_F(ListingTest, MoneyInAndOut) {
  // The rows of the fixture used here are all negative, so g and h are the only ones that can
  // count as money in.
  const int64_t g = Insert("g", "2024-03-05", "Salary", 250000);
  const int64_t h = Insert("h", "2024-03-06", "Nothing charged", 0);
  struct Case {
    std::string name;
    Filter filter;
    IDs want;
  };
  // MoneyIn has three states: unset lists both directions, true takes amounts of 0 and above,
  // false those below. In the last case the untagged negative rows are c, f and e, and skipping
  // one leaves f and e.
  const Case cases[] = {
      {"in", {.MoneyIn = true}, {h, g}},
      {"out", {.MoneyIn = false}, {d, c, b, f, a, e}},
      {"in, one account", {.AccountSlug = "card", .MoneyIn = true}, {}},
      {"out, untagged, skipped", {.Untagged = true, .MoneyIn = false, .Skip = 1}, {f, e}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    expectListed(cs.filter, cs.want);
  }
}

TEST_F(ListingTest, Filters) {
  struct Case {
    std::string name;
    Filter filter;
    IDs want;
  };
  // Limit and skip count matching rows. A search for "coffee shop" matches c, f, a, so a limit of
  // 2 gives c, f; cutting to two rows before searching would keep d, c and find only c. After
  // continues in the listing's own direction, with the id deciding within a date. Past c on
  // 2024-03-31, newest first goes on with b, of the same date and a lower id; past b, oldest first
  // goes on with c, then d.
  const Case cases[] = {
      {"everything, newest first, then highest id", {}, {d, c, b, f, a, e}},
      {"account", {.AccountSlug = "card"}, {d, f}},
      {"account is case-sensitive", {.AccountSlug = "Card"}, {}},
      {"untagged", {.Untagged = true}, {c, f, e}},
      {"month", {.Month = "2024-03"}, {c, b, f, a}},
      {"month not padded", {.Month = "2024-3"}, {}},
      {"search normalised", {.Search = "  coffee \t shop  "}, {c, f, a}},
      {"search of blanks narrows nothing", {.Search = " \t "}, {d, c, b, f, a, e}},
      {"search is upper-cased", {.Search = "coffeeshop"}, {b}},
      {"limit", {.Limit = 2}, {d, c}},
      {"negative limit is none", {.Limit = -1}, {d, c, b, f, a, e}},
      {"limit counted after search", {.Search = "coffee shop", .Limit = 2}, {c, f}},
      {"up to an id", {.MaxID = c}, {c, b, a}},
      {"from a date, inclusive", {.From = "2024-03-31"}, {d, c, b}},
      {"to a date, inclusive", {.To = "2024-03-01"}, {a, e}},
      {"from and to", {.From = "2024-03-02", .To = "2024-03-31"}, {c, b, f}},
      {"oldest first, then lowest id", {.OldestFirst = true}, {e, a, f, b, c, d}},
      {"after a row, on its date by id", {.After = ListingKey{"2024-03-31", c}}, {b, f, a, e}},
      {"from a row",
       {.After = ListingKey{"2024-03-31", c}, .AfterInclusive = true},
       {c, b, f, a, e}},
      {"after a row, oldest first",
       {.OldestFirst = true, .After = ListingKey{"2024-03-31", b}},
       {c, d}},
      {"after a row, searched",
       {.Search = "coffee shop", .After = ListingKey{"2024-03-15", f}},
       {a}},
      {"skip", {.Skip = 2}, {b, f, a, e}},
      {"skip, then limit", {.Limit = 2, .Skip = 1}, {c, b}},
      {"skip counted after search", {.Search = "coffee shop", .Skip = 1}, {f, a}},
      {"skip past the end", {.Skip = 9}, {}},
      {"skip in one account", {.AccountSlug = "main", .Limit = 2, .Skip = 1}, {b, a}},
      {"skip in an account of no rows", {.AccountSlug = "nobody", .Skip = 1}, {}},
      {"skip untagged", {.Untagged = true, .Skip = 1}, {f, e}},
      {"skip, oldest first", {.OldestFirst = true, .Skip = 2}, {f, b, c, d}},
      {"skip after a row", {.After = ListingKey{"2024-03-31", c}, .Skip = 1}, {f, a, e}},
      {"effective tag, manual over rule", {.Tag = "coffee"}, {a}},
      {"tag of the rules", {.Tag = "food"}, {b}},
      {"tag no row has", {.Tag = "Food"}, {}},
      {"currency", {.Currency = "EUR"}, {d, c, b, f, a, e}},
      {"currency of no account", {.Currency = "USD"}, {}},
      {"transfers only", {.Transfers = true}, {e}},
      {"no transfers", {.Transfers = false}, {d, c, b, f, a}},
      {"tag in one account, skipped", {.AccountSlug = "card", .Tag = "rent", .Skip = 1}, {}},
      {"all together",
       {.AccountSlug = "main", .Untagged = true, .Month = "2024-03", .Search = "shop", .Limit = 5},
       {c}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    expectListed(cs.filter, cs.want);
  }
  auto some = db.TransactionsByID(IDs{9999, c, a});
  ASSERT_TRUE(some.has_value()) << some.error().message;
  EXPECT_EQ(IDsOf(*some), (IDs{c, a})) << "an id of no row is left out";
}

TEST_F(ListingTest, LastTransactionID) {
  auto last = db.LastTransactionID();
  ASSERT_TRUE(last.has_value()) << last.error().message;
  // Row f was inserted last but is dated 2024-03-15, so this is the highest id and not the newest
  // row, which is d.
  EXPECT_EQ(*last, f);
}

TEST_F(ListingTest, EachTransactionStopsWhenAsked) {
  IDs seen;
  auto read = db.EachTransaction({}, [&](const model::Transaction& t) {
    seen.push_back(t.ID);
    // The id is stored before the test, so the row that ends the reading is itself seen: the third
    // call returns false with three ids stored. Stopping early still counts as success.
    return seen.size() < 3;
  });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(seen, (IDs{d, c, b}));
}

TEST_F(ListingTest, RuleInputsAsStored) {
  // Set by SQL so that one row has values in the counterparty, type and rule transfer columns,
  // which the other rows leave empty or false.
  ASSERT_TRUE(db.Exec("UPDATE transactions SET counterparty = 'Landlord', type = 'SEPA', "
                      "rule_transfer = 1 WHERE fingerprint = 'd'")
                  .has_value());
  std::vector<std::string> rows;
  auto show = [&](const model::Transaction& t) {
    // Everything the listing would also fill, so that what is left empty shows.
    rows.push_back(fmt::format("{} {}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.ID, t.AccountSlug,
                               t.Description, t.Counterparty, t.Type, t.RuleTag, t.RuleTransfer,
                               t.ManualTag, t.Fingerprint, t.Date, t.AmountMinor, t.SourcePath));
    return true;
  };
  ASSERT_TRUE(db.EachRuleInput(std::nullopt, show).has_value());
  // The rows come in order of id, not of date, and their text is as stored, with the double space
  // and the tab intact. Row a's manual tag stays empty here, as do the fingerprint, date and path,
  // and the amount stays 0: this reading does not fill them.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      fmt::format("{} main|Coffee  Shop Center||||false||||0|", a),
                      fmt::format("{} main|COFFEESHOP|||food|false||||0|", b),
                      fmt::format("{} main|\tcoffee shop||||false||||0|", c),
                      fmt::format("{} card|Rent April|Landlord|SEPA|rent|true||||0|", d),
                      fmt::format("{} main|Bakery||||false||||0|", e),
                      fmt::format("{} card|coffee shop card||||false||||0|", f),
                  }));
  rows.clear();
  // The id given bounds the reading, to three of the six rows here.
  ASSERT_TRUE(db.EachRuleInput(c, show).has_value());
  EXPECT_EQ(rows.size(), 3u);
  rows.clear();
  ASSERT_TRUE(db.EachRuleInput(std::nullopt, [&](const model::Transaction& t) {
                  show(t);
                  // The second row makes the size 2, so the callback returns false and no third
                  // row is read.
                  return rows.size() < 2;
                }).has_value());
  EXPECT_EQ(rows.size(), 2u);
}

// A report's inputs of given rows: in the order given, within the date
// bounds, without the rows that are gone, as the listing has them.
TEST_F(ListingTest, SumInputsByID) {
  // Different digits for one account show that each row carries those of its own account: d must
  // read 3 while the others read 2.
  ASSERT_TRUE(db.Exec("UPDATE accounts SET minor_digits = 3 WHERE slug = 'card'").has_value());
  ASSERT_TRUE(db.SetManualTransfer(d, true).has_value());
  std::vector<std::string> rows;
  auto show = [&](const model::Transaction& t) {
    // The last field joins three texts that this reading is expected to leave empty, so the
    // expected strings end in a bare separator.
    rows.push_back(fmt::format("{} {} {} {}|{}|{}|{}|{}|{}|{}|{}", t.ID, t.AccountID, t.Currency,
                               t.MinorDigits, t.Date, t.AmountMinor, t.RuleTag, t.ManualTag,
                               t.RuleTransfer, t.ManualTransfer.value_or(false),
                               t.Description + t.AccountSlug + t.Fingerprint));
    return true;
  };
  struct Case {
    std::string name;
    IDs ids;
    std::string from, to;
    std::vector<std::string> want;
  };
  const std::string rowA =
      fmt::format("{} {} EUR 2|2024-03-01|-100||coffee|false|false|", a, account);
  const std::string rowB =
      fmt::format("{} {} EUR 2|2024-03-31|-100|food||false|false|", b, account);
  // Rows d and e were marked as transfers by hand, so their rule transfer is false and their
  // manual one true.
  const std::string rowD = fmt::format("{} {} EUR 3|2024-04-01|-90000|rent||false|true|", d, card);
  const std::string rowE = fmt::format("{} {} EUR 2|2024-02-29|-100|||false|true|", e, account);
  // clang-format off
  const std::vector<Case> cases = {
      {"in the order given",      {d, b, 9999, a, e}, "",           "",           {rowD, rowB, rowA, rowE}},
      {"from a date",             {d, b, a, e},       "2024-03-01", "",           {rowD, rowB, rowA}},
      {"up to a date",            {d, b, a, e},       "",           "2024-03-31", {rowB, rowA, rowE}},
      {"between, both included",  {d, b, a, e},       "2024-03-01", "2024-03-31", {rowB, rowA}},
      {"none",                    {},                 "",           "",           {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback appends, so rows left from the case before would be compared again.
    rows.clear();
    // An empty bound is no bound, and a given bound includes its own date: from 2024-03-01 keeps
    // a, which is dated that very day, and drops e of 2024-02-29. The id 9999 is passed over
    // without an error.
    ASSERT_TRUE(db.EachSumInputByID(c.ids, c.from, c.to, show).has_value());
    EXPECT_EQ(rows, c.want);
  }
  rows.clear();
  ASSERT_TRUE(db.EachSumInputByID(IDs{a, b, e}, "", "", [&](const model::Transaction& t) {
                  show(t);
                  // Returning false at once ends the reading after a, the first id given, and the
                  // call still succeeds.
                  return false;
                }).has_value());
  EXPECT_EQ(rows, (std::vector<std::string>{rowA}));

  // Comes last, as the transactions cannot be queried by that name afterwards. The same call
  // succeeded just before, so the error is due to the missing table.
  ASSERT_TRUE(db.Exec("ALTER TABLE transactions RENAME TO gone").has_value());
  auto failed = db.EachSumInputByID(IDs{a}, "", "", show);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "query transactions: no such table: transactions");
}

TEST_F(ListingTest, QueryFailure) {
  // The transactions table itself stays in place, so the failures below show which readings depend
  // on the accounts.
  ASSERT_TRUE(db.Exec("ALTER TABLE accounts RENAME TO gone").has_value());
  auto txns = db.Transactions({});
  ASSERT_FALSE(txns.has_value());
  EXPECT_EQ(txns.error().message, "query transactions: no such table: accounts");
  auto inputs = db.EachRuleInput(std::nullopt, [](const model::Transaction&) { return true; });
  ASSERT_FALSE(inputs.has_value());
  EXPECT_EQ(inputs.error().message, "query transactions: no such table: accounts");
  // A count reaches the accounts only to narrow by one.
  for (const Filter& filter :
       {Filter{.AccountSlug = "main"}, Filter{.AccountSlug = "main", .Search = "coffee"}}) {
    // One filter narrows by account alone, the other adds a search, which is matched in memory;
    // the count has to report the same error for both.
    auto n = db.CountTransactions(filter);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().message, "query transactions: no such table: accounts");
  }
}

}  // namespace
}  // namespace orvex::store
