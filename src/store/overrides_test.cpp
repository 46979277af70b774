// Manual overrides, rule results written all or nothing, and account sums.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::Query;
using testing::QueryOne;
using testing::StoreTest;

class OverridesTest : public StoreTest {
 protected:
  // "manual_tag manual_transfer rule_tag rule_transfer" of one row, NULLs spelt out.
  std::string Row(int64_t id) {
    // Reads the columns by plain SQL, so NULL, 0 and text stay distinct. Without quote() a single
    // NULL would turn the whole concatenation into NULL. A row tagged by hand and marked as no
    // transfer reads "'rent' 0 NULL 0".
    return QueryOne(db, fmt::format("SELECT quote(manual_tag) || ' ' || quote(manual_transfer) || "
                                    "' ' || quote(rule_tag) || ' ' || quote(rule_transfer) "
                                    "FROM transactions WHERE id = {}",
                                    id));
  }
};

// Walks one row through the states of its two manual columns. After each write the whole row is
// compared, so a setter that touched its neighbour would show.
TEST_F(OverridesTest, ManualTagAndTransferAreIndependent) {
  const int64_t id = Insert("fp", "2024-01-01", "x");
  ASSERT_TRUE(db.SetManualTransfer(id, false).has_value());
  EXPECT_EQ(Row(id), "NULL 0 NULL 0");  // false is an override, not its absence
  ASSERT_TRUE(db.SetManualTag(id, "rent").has_value());
  EXPECT_EQ(Row(id), "'rent' 0 NULL 0");
  // The empty tag takes back the tag alone; the 0 of the transfer override has to stay.
  ASSERT_TRUE(db.SetManualTag(id, "").has_value());
  EXPECT_EQ(Row(id), "NULL 0 NULL 0");
  ASSERT_TRUE(db.SetManualTransfer(id, true).has_value());
  ASSERT_TRUE(db.SetManualTag(id, "gift").has_value());
  // nullopt takes back the transfer override, while the tag "gift" stays.
  ASSERT_TRUE(db.SetManualTransfer(id, std::nullopt).has_value());
  EXPECT_EQ(Row(id), "'gift' NULL NULL 0");
  ASSERT_TRUE(db.SetManualTransfer(id, true).has_value());
  ASSERT_TRUE(db.ClearOverrides(id).has_value());
  EXPECT_EQ(Row(id), "NULL NULL NULL 0");

  // Ids that match no row are no failure.
  EXPECT_TRUE(db.SetManualTag(999, "x").has_value());
  EXPECT_TRUE(db.SetManualTransfer(999, true).has_value());
  EXPECT_TRUE(db.ClearOverrides(999).has_value());

  auto txns = db.Transactions({});
  ASSERT_TRUE(txns.has_value());
  // ClearOverrides has emptied the row by now, so the flag is set again before the second listing.
  ASSERT_TRUE(db.SetManualTransfer(id, false).has_value());
  txns = db.Transactions({});
  ASSERT_TRUE(txns.has_value());
  // Compared with a filled optional, since an empty one would also mean "not true" but stands for
  // no override.
  EXPECT_EQ((*txns)[0].ManualTransfer, std::optional<bool>(false));
}

// Rule results and manual values live in separate columns: the tag "mine" has to survive the rule
// tag "food" on the same row.
TEST_F(OverridesTest, ApplyRuleResults) {
  const int64_t a = Insert("a", "2024-01-01", "x");
  const int64_t b = Insert("b", "2024-01-02", "y");
  ASSERT_TRUE(db.SetManualTag(a, "mine").has_value());
  // The second assignment leaves Transfer out and is expected to store 0.
  ASSERT_TRUE(
      db.ApplyRuleResults({{.ID = a, .Tag = "food", .Transfer = true}, {.ID = b, .Tag = "rent"}})
          .has_value());
  EXPECT_EQ(Row(a), "'mine' NULL 'food' 1");
  EXPECT_EQ(Row(b), "NULL NULL 'rent' 0");
  // An empty rule tag is stored as NULL, which makes the row untagged again for the filter below.
  ASSERT_TRUE(db.ApplyRuleResults({{.ID = b, .Tag = ""}}).has_value());
  EXPECT_EQ(Row(b), "NULL NULL NULL 0");
  auto untagged = db.Transactions({.Untagged = true});
  ASSERT_TRUE(untagged.has_value());
  ASSERT_EQ(untagged->size(), 1u);
  EXPECT_EQ((*untagged)[0].ID, b);

  // An empty list is a success, and its transaction has to be closed as well.
  EXPECT_TRUE(db.ApplyRuleResults({}).has_value());
  // No transaction is left open after a call.
  EXPECT_TRUE(sqlite3_get_autocommit(rawHandle(db)));
}

// The refused row is the middle one: a has already been written when b fails, and c is not
// reached. Only a rollback can bring 'old-a' back.
TEST_F(OverridesTest, ApplyRuleResultsIsAllOrNothing) {
  const int64_t a = Insert("a", "2024-01-01", "x");
  const int64_t b = Insert("b", "2024-01-02", "y");
  const int64_t c = Insert("c", "2024-01-03", "z");
  ASSERT_TRUE(
      db.ApplyRuleResults({{.ID = a, .Tag = "old-a"}, {.ID = c, .Tag = "old-c"}}).has_value());
  // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so restoring row a
  // is up to the guard in ApplyRuleResults. Its text, "refused", becomes the error message.
  ASSERT_TRUE(db.Exec(fmt::format("CREATE TRIGGER fail_b BEFORE UPDATE OF rule_tag ON transactions "
                                  "WHEN OLD.id = {} BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                  b))
                  .has_value());
  auto applied = db.ApplyRuleResults(
      {{.ID = a, .Tag = "new-a"}, {.ID = b, .Tag = "new-b"}, {.ID = c, .Tag = "new-c"}});
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().message, fmt::format("apply rules to txn {}: refused", b));
  // Row b had no part in the first call, so its tag is still NULL.
  EXPECT_EQ(Query(db, "SELECT quote(rule_tag) FROM transactions ORDER BY id"),
            (std::vector<std::string>{"'old-a'", "NULL", "'old-c'"}));
  // SQLite leaves autocommit mode while a transaction is open, so true here means that the
  // rollback has ended it.
  EXPECT_TRUE(sqlite3_get_autocommit(rawHandle(db)));
  // The index is usable for the next call.
  ASSERT_TRUE(db.ApplyRuleResults({{.ID = c, .Tag = "new-c"}}).has_value());
  EXPECT_EQ(Row(c), "NULL NULL 'new-c' 0");
}

TEST_F(OverridesTest, BalanceAndCount) {
  auto other = db.UpsertAccount({.Slug = "empty", .Name = "E", .Currency = "EUR"});
  ASSERT_TRUE(other.has_value());
  // 12345 - 345 + 0 = 12000. The zero amount leaves the balance alone but counts as a row, which
  // makes three.
  Insert("a", "2024-01-01", "x", 12345);
  Insert("b", "2024-01-02", "y", -345);
  Insert("c", "2024-01-03", "z", 0);
  struct Case {
    std::string name;
    int64_t id;
    int64_t balance;
    int64_t count;
  };
  // An account without rows and an id that no account has give the same answer, 0 and 0, and
  // neither is an error.
  const Case cases[] = {
      {"with rows", account, 12000, 3},
      {"without rows", *other, 0, 0},
      {"unknown account", 9999, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto balance = db.Balance(c.id);
    ASSERT_TRUE(balance.has_value()) << balance.error().message;
    EXPECT_EQ(*balance, c.balance);
    auto count = db.Count(c.id);
    ASSERT_TRUE(count.has_value()) << count.error().message;
    EXPECT_EQ(*count, c.count);
    // Sums has to agree with Balance and Count, which use statements of their own.
    auto sums = db.Sums(c.id);
    ASSERT_TRUE(sums.has_value()) << sums.error().message;
    EXPECT_EQ(sums->Balance, c.balance);
    EXPECT_EQ(sums->Count, c.count);
  }
}

TEST_F(OverridesTest, BalanceBeyondSixtyFourBitsFails) {
  // 92233720368547758.07 twice, as a statement at two digits would give it.
  Insert("a", "2024-01-01", "x", INT64_MAX);
  // Each amount fits into 64 bits by itself; the total leaves the range when the second is added.
  Insert("b", "2024-01-02", "y", INT64_MAX);
  auto balance = db.Balance(account);
  ASSERT_FALSE(balance.has_value());
  EXPECT_EQ(balance.error().message, "total of main exceeds the representable range");
  // The count of the same account has to work although its balance cannot be given.
  auto count = db.Count(account);
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2);
}

// Without the table each call fails when its statement is prepared. The messages are compared
// whole, so a prefix added by one of these methods would break the test.
TEST_F(OverridesTest, FailuresAreUnwrapped) {
  ASSERT_TRUE(db.Exec("DROP TABLE transactions").has_value());
  const std::string want = "no such table: transactions";
  EXPECT_EQ(db.SetManualTag(1, "x").error().message, want);
  EXPECT_EQ(db.SetManualTransfer(1, true).error().message, want);
  EXPECT_EQ(db.ClearOverrides(1).error().message, want);
  // The list is empty, so the error comes from preparing the UPDATE, after the transaction has
  // begun. The autocommit check at the end shows that it was closed again.
  EXPECT_EQ(db.ApplyRuleResults({}).error().message, want);
  EXPECT_EQ(db.Balance(1).error().message, want);
  EXPECT_EQ(db.Count(1).error().message, want);
  // Like Balance, this passes its error through overflowed, which has to leave other messages
  // alone.
  EXPECT_EQ(db.Sums(1).error().message, want);
  EXPECT_TRUE(sqlite3_get_autocommit(rawHandle(db)));
}

TEST_F(OverridesTest, OverridesCarryEveryKeyOfTheirRows) {
  model::Transaction t = testing::Txn(account, file, "fp1", "2024-01-03", "Shop", -4567);
  // Of the three rows, this is the one given a position explicitly; the row "fp3" below shows the
  // missing one.
  t.Position = 2;
  const int64_t tagged = Insert(t);
  // Has neither override, so it must not be listed: two results are expected from three rows.
  Insert("fp2", "2024-01-04", "untouched");
  // Inserted last but dated a day before the tagged row, so it comes first if the list goes by
  // date and not by id.
  const int64_t marked = Insert("fp3", "2024-01-02", "old row without a position");
  ASSERT_TRUE(db.SetManualTag(tagged, "food").has_value());
  // A false flag is this row's sole override. It is stored as 0, which is not NULL, so the row has
  // to be listed.
  ASSERT_TRUE(db.SetManualTransfer(marked, false).has_value());
  auto got = db.Overrides();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  const Override& a = (*got)[0];  // by date
  EXPECT_EQ(a.Fingerprint, "fp3");
  EXPECT_FALSE(a.Position.has_value());
  EXPECT_EQ(a.ManualTag, "");
  EXPECT_EQ(a.ManualTransfer, std::optional<bool>(false));
  const Override& b = (*got)[1];
  // Joined into one string so that a single comparison covers six fields.
  EXPECT_EQ(b.AccountSlug + " " + b.Date + " " + std::to_string(b.AmountMinor) + " " +
                b.Description + " " + b.SourcePath + " " + std::to_string(*b.Position),
            "main 2024-01-03 -4567 Shop main/jan.csv 2");
  EXPECT_EQ(b.SourceSHA, std::string(64, 'a'));
  EXPECT_EQ(b.ManualTag, "food");
  EXPECT_FALSE(b.ManualTransfer.has_value());
}

TEST_F(OverridesTest, MatcherFindsRowsByEachKey) {
  // The copy has the same hash as the fixture's own file under another path, which makes a lookup
  // by contents ambiguous. The February file has a hash of its own.
  auto copy = db.SourceFile(account, "main/copy.csv", std::string(64, 'a'), "t");
  auto other = db.SourceFile(account, "main/feb.csv", std::string(64, 'b'), "t");
  ASSERT_TRUE(copy.has_value() && other.has_value());
  auto at = [&](int64_t f, std::string fp, std::string date, int64_t pos) {
    model::Transaction t = testing::Txn(account, f, std::move(fp), std::move(date), "x", -1);
    t.Position = pos;
    return Insert(t);
  };
  const int64_t jan0 = at(file, "fp-jan0", "2024-01-01", 0);
  const int64_t copy0 = at(*copy, "fp-copy0", "2024-01-01", 0);
  const int64_t feb1 = at(*other, "fp-feb1", "2024-02-01", 1);
  // Each case fills in the fields its key reads and leaves the others empty, so a lookup that used
  // the wrong field would miss its row.
  auto with = [](std::string slug, std::string fp, std::string path, std::string sha,
                 std::optional<int64_t> pos, std::string date) {
    return Override{.AccountSlug = std::move(slug),
                    .Date = std::move(date),
                    .Fingerprint = std::move(fp),
                    .SourcePath = std::move(path),
                    .SourceSHA = std::move(sha),
                    .Position = pos};
  };
  struct Case {
    std::string name;
    Override o;
    MatchKey key;
    std::vector<int64_t> want;
  };
  const std::string a(64, 'a'), b(64, 'b');
  // clang-format off
  const Case cases[] = {
      {"fingerprint",                      with("main", "fp-feb1", "", "", {}, ""),                           MatchKey::Fingerprint,     {feb1}},
      {"fingerprint of another account",   with("card", "fp-feb1", "", "", {}, ""),                           MatchKey::Fingerprint,     {}},
      {"file and position",                with("", "", "main/feb.csv", "", 1, "2024-02-01"),                MatchKey::FilePosition,    {feb1}},
      {"file and position, other date",    with("", "", "main/feb.csv", "", 1, "2024-02-02"),                MatchKey::FilePosition,    {}},
      {"file without a position",          with("", "", "main/feb.csv", "", {}, "2024-02-01"),               MatchKey::FilePosition,    {}},
      {"contents and position",            with("", "", "gone/feb.csv", b, 1, "2024-02-01"),                 MatchKey::ContentPosition, {feb1}},
      {"contents of two files: ambiguous", with("", "", "gone/jan.csv", a, 0, "2024-01-01"),                 MatchKey::ContentPosition, {jan0, copy0}},
  };
  // clang-format on
  OverrideMatcher matcher(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = matcher.Find(c.o, c.key);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    auto sorted = *got;
    // The queries set no order. The expected ids are listed in insertion order, which is
    // ascending.
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, c.want);
  }
  Override o = with("main", "fp-jan0", "", "", {}, "");
  o.ManualTag = "rent";
  o.ManualTransfer = true;
  ASSERT_TRUE(matcher.Apply(jan0, o).has_value());
  EXPECT_EQ(Row(jan0), "'rent' 1 NULL 0");
  // Applies an override with nothing set to the row just written: both columns have to go back to
  // NULL and not keep "rent" and 1.
  o.ManualTag.clear();
  o.ManualTransfer.reset();
  ASSERT_TRUE(matcher.Apply(jan0, o).has_value());
  EXPECT_EQ(Row(jan0), "NULL NULL NULL 0");
  const auto indexes = "SELECT count(*) FROM sqlite_master WHERE name = 'idx_txn_position'";
  // The positional cases above have created the index, and it stays until Finish.
  EXPECT_EQ(QueryOne(db, indexes), "1");
  ASSERT_TRUE(matcher.Finish().has_value());
  EXPECT_EQ(QueryOne(db, indexes), "0") << "imports need not keep it up";
}

}  // namespace
}  // namespace orvex::store
