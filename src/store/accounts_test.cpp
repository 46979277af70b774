// Accounts and source files: upserts keep ids, lists are ordered, and each
// failure names what it was doing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::Query;
using testing::StoreTest;

// Adds nothing to StoreTest, from which the tests take db and the ids account and file of an
// account and a source file already stored.
class AccountsTest : public StoreTest {};

TEST_F(AccountsTest, UpsertKeepsIDAndReplacesValues) {
  auto other = db.UpsertAccount({.Slug = "Zeta", .Name = "Z", .Currency = "USD", .MinorDigits = 0});
  ASSERT_TRUE(other.has_value());
  // The slug main is the fixture's account, so this must change that row in place. The ID of 999
  // must have no effect.
  auto again = db.UpsertAccount(
      {.ID = 999, .Slug = "main", .Name = "Renamed", .Currency = "CHF", .MinorDigits = 3});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, account);

  auto list = db.Accounts();
  ASSERT_TRUE(list.has_value()) << list.error().message;
  // Zeta was stored after main yet comes first, as 'Z' (0x5A) is below 'm' (0x6D): the order
  // follows the slug, not the id.
  ASSERT_EQ(list->size(), 2u);
  // Byte order: capitals first.
  EXPECT_EQ((*list)[0].Slug, "Zeta");
  EXPECT_EQ((*list)[0].ID, *other);
  EXPECT_EQ((*list)[0].MinorDigits, 0);
  const model::Account& main = (*list)[1];
  EXPECT_EQ(main.ID, account);
  EXPECT_EQ(main.Slug, "main");
  EXPECT_EQ(main.Name, "Renamed");
  EXPECT_EQ(main.Currency, "CHF");
  EXPECT_EQ(main.MinorDigits, 3);
}

TEST_F(AccountsTest, UpsertOfUnchangedValuesWritesNothing) {
  // MinorDigits keeps its default in all three upserts of this test, so only the name ever
  // differs.
  const model::Account same{.Slug = "card", .Name = "Card", .Currency = "EUR"};
  auto first = db.UpsertAccount(same);
  ASSERT_TRUE(first.has_value());
  // SQLite counts here the rows inserted, updated or deleted since the connection was opened. An
  // equal count after the second upsert shows that it only read.
  const int before = sqlite3_total_changes(rawHandle(db));
  auto again = db.UpsertAccount(same);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(sqlite3_total_changes(rawHandle(db)), before);
  auto renamed = db.UpsertAccount({.Slug = "card", .Name = "Cards", .Currency = "EUR"});
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(*renamed, *first);
  // Exactly one more: the changed name updates the one row that holds the slug.
  EXPECT_EQ(sqlite3_total_changes(rawHandle(db)), before + 1);
}

TEST(AccountsEmptyTest, EmptyIndexHasNoAccounts) {
  // Declared before db, so the index is closed before the directory object is destroyed. The
  // fixture is not used here because it brings an account with it.
  testutil::TempDir tmp;
  auto db = Open((tmp.path / "index.db").string());
  ASSERT_TRUE(db.has_value());
  auto list = db->Accounts();
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
}

TEST_F(AccountsTest, SourceFilesKeepIDsPerAccountAndPath) {
  const std::string sha2(64, 'b');
  // The fixture's file has this account and path, so the call must give back its id and replace
  // only the hash and the time.
  auto same = db.SourceFile(account, "main/jan.csv", sha2, "2024-03-01T09:00:00+01:00");
  ASSERT_TRUE(same.has_value()) << same.error().message;
  EXPECT_EQ(*same, file);
  // A single string also proves that no second row was added for the same path.
  EXPECT_EQ(Query(db, "SELECT sha256 || ' ' || imported_at FROM source_files"),
            (std::vector<std::string>{sha2 + " 2024-03-01T09:00:00+01:00"}));

  auto second = db.UpsertAccount({.Slug = "card", .Name = "Card", .Currency = "EUR"});
  ASSERT_TRUE(second.has_value());
  // The same path under another account is a file of its own, and the lookups below must keep the
  // two hashes apart.
  auto other = db.SourceFile(*second, "main/jan.csv", "c", "t");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, file);

  auto found = db.SourceFileState(account, "main/jan.csv");
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->SHA, sha2);
  auto theirs = db.SourceFileState(*second, "main/jan.csv");
  ASSERT_TRUE(theirs.has_value() && theirs->has_value());
  EXPECT_EQ((*theirs)->SHA, "c");
  // A file never recorded is a success that holds nothing; the outer result fails only when the
  // query does.
  auto missing = db.SourceFileState(account, "main/feb.csv");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);
}

TEST_F(AccountsTest, FailureMessages) {
  // The trigger lets the read that comes before the upsert find no row as usual and refuses only
  // the INSERT, so the message must carry the upsert's prefix.
  ASSERT_TRUE(db.Exec("CREATE TRIGGER no_acc BEFORE INSERT ON accounts WHEN NEW.slug = 'bad' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .has_value());
  auto acc = db.UpsertAccount({.Slug = "bad", .Name = "B", .Currency = "EUR"});
  ASSERT_FALSE(acc.has_value());
  EXPECT_EQ(acc.error().message, "upsert account bad: refused");

  // Foreign keys are enforced: a file of an unknown account is refused.
  auto f = db.SourceFile(12345, "x/a.csv", "s", "t");
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message, "record source file x/a.csv: FOREIGN KEY constraint failed");
  // The one row is the fixture's file; the refused insert left nothing.
  EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM source_files"), (std::vector<std::string>{"1"}));

  // The order matters: with foreign keys on, SQLite deletes a table's rows before dropping it,
  // which rows that refer to them would block. So transactions goes before source_files, and
  // accounts goes last.
  ASSERT_TRUE(db.Exec("DROP TABLE transactions; DROP TABLE source_files").has_value());
  auto sha = db.SourceFileState(account, "main/jan.csv");
  ASSERT_FALSE(sha.has_value());
  // SourceFileState passes on SQLite's message as it is, while SourceFile below puts its own
  // operation and path in front.
  EXPECT_EQ(sha.error().message, "no such table: source_files");
  auto rec = db.SourceFile(account, "main/jan.csv", "s", "t");
  ASSERT_FALSE(rec.has_value());
  EXPECT_EQ(rec.error().message, "record source file main/jan.csv: no such table: source_files");
  ASSERT_TRUE(db.Exec("DROP TABLE accounts").has_value());
  auto list = db.Accounts();
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "list accounts: no such table: accounts");
}

TEST_F(AccountsTest, MetaValuesByKeyAndTheirFailures) {
  auto none = db.Meta("k");
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_EQ(*none, std::nullopt);
  ASSERT_TRUE(db.SetMeta("k", "one").has_value());
  // The second write to a key must replace the first, not fail on it.
  ASSERT_TRUE(db.SetMeta("k", "two").has_value());
  ASSERT_TRUE(db.SetMeta("other", "").has_value());
  EXPECT_EQ(db.Meta("k").value(), "two");
  EXPECT_EQ(db.Meta("other").value(), "");
  // Writing a rule result drops the record of the last full rule pass only.
  Insert("f", "2024-01-01", "x");
  ASSERT_TRUE(db.SetMeta("rule_pass", "p").has_value());
  // Neither UPDATE has a WHERE, so the row inserted above is what they change. A manual tag is not
  // a rule result and leaves rule_pass alone; rule_transfer is one and removes it.
  ASSERT_TRUE(db.Exec("UPDATE transactions SET manual_tag = 'm'").has_value());
  EXPECT_EQ(db.Meta("rule_pass").value(), "p");
  ASSERT_TRUE(db.Exec("UPDATE transactions SET rule_transfer = 1").has_value());
  EXPECT_EQ(db.Meta("rule_pass").value(), std::nullopt);
  // The other keys must outlive the removal of rule_pass.
  EXPECT_EQ(db.Meta("k").value(), "two");

  // With the table gone both directions fail on the same cause, so only the prefix, read or write
  // with the key, tells them apart.
  ASSERT_TRUE(db.Exec("DROP TABLE meta").has_value());
  auto read = db.Meta("k");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "read meta k: no such table: meta");
  auto write = db.SetMeta("k", "v");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().message, "write meta k: no such table: meta");
}

}  // namespace
}  // namespace orvex::store
