// The RAII layer: typed binding and columns, failures with SQLite's message,
// and the transaction guard with a statement cached across calls.
#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

using testing::Query;
using testing::QueryOne;
using testing::StepOK;
using testing::StoreTest;

// Adds nothing to StoreTest: the tests work through the inherited db and Insert, and the row
// counts they expect hold only if a test starts with an empty transactions table.
class SqliteTest : public StoreTest {};

TEST_F(SqliteTest, BindsAndReadsTypedValues) {
  ASSERT_TRUE(db.Exec("CREATE TABLE v (i INTEGER, t TEXT, n INTEGER)").has_value());
  auto ins = db.Prepare("INSERT INTO v VALUES (?, ?, ?)");
  ASSERT_TRUE(ins.has_value());
  // The integer is -(2^53 + 1), which a double cannot hold, so a detour through floating point
  // would change it. The nullopt takes the optional overload, which hands over to BindNull.
  ins->Bind(1, int64_t{-9007199254740993}).Bind(2, std::string_view{}).Bind(3, std::nullopt);
  ASSERT_TRUE(ins->Exec().has_value());
  // Exec has cleared the first row's bindings, so all three are bound again. The explicit length 3
  // carries the text past its NUL byte; read as a C string it would end after "a".
  ins->Bind(1, std::optional<int64_t>(7)).Bind(2, std::string_view("a\0b", 3)).BindNull(3);
  ASSERT_TRUE(ins->Exec().has_value());

  auto sel = db.Prepare("SELECT i, t, n FROM v ORDER BY rowid");
  ASSERT_TRUE(sel.has_value());
  ASSERT_TRUE(StepOK(*sel));
  EXPECT_EQ(sel->Int(0), -9007199254740993);
  // An empty string_view with no data binds the empty text, not NULL.
  EXPECT_FALSE(sel->IsNull(1));
  EXPECT_EQ(sel->Text(1), "");
  EXPECT_TRUE(sel->IsNull(2));
  ASSERT_TRUE(StepOK(*sel));
  EXPECT_EQ(sel->Int(0), 7);
  EXPECT_EQ(sel->Text(1), std::string_view("a\0b", 3));
  // Text gives an empty view for NULL as well, so only IsNull tells this column from the empty
  // text in the first row.
  EXPECT_EQ(sel->Text(2), "");
  EXPECT_FALSE(StepOK(*sel));
}

TEST_F(SqliteTest, FailuresCarrySQLiteMessages) {
  auto bad = db.Prepare("SELEC 1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "near \"SELEC\": syntax error");

  auto stmt = db.Prepare("SELECT ?");
  ASSERT_TRUE(stmt.has_value());
  // The statement has one parameter, so index 2 is out of range. Bind only keeps the code; Step
  // then fails with that code's text without running the statement.
  stmt->Bind(2, int64_t{1});
  auto step = stmt->Step();
  ASSERT_FALSE(step.has_value());
  EXPECT_EQ(step.error().message, "column index out of range");

  // The script stops at its third statement, but the table and the first row stay. The rest of the
  // test builds on them: 1 is a duplicate below, and 2 is new.
  auto script =
      db.Exec("CREATE TABLE u (x UNIQUE); INSERT INTO u VALUES (1); INSERT INTO u VALUES (1)");
  ASSERT_FALSE(script.has_value());
  EXPECT_EQ(script.error().message, "UNIQUE constraint failed: u.x");

  // A failed Exec leaves the statement reset and reusable.
  auto ins = db.Prepare("INSERT INTO u VALUES (?)");
  ASSERT_TRUE(ins.has_value());
  ins->Bind(1, int64_t{1});
  auto dup = ins->Exec();
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: u.x");
  ins->Bind(1, int64_t{2});
  EXPECT_TRUE(ins->Exec().has_value());
  EXPECT_EQ(Query(db, "SELECT x FROM u ORDER BY x"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(SqliteTest, TxRollsBackUnlessCommitted) {
  {
    // The inner braces matter: the guard's destructor at their end does the rollback, before the
    // count is read.
    auto tx = db.Begin();
    ASSERT_TRUE(tx.has_value()) << tx.error().message;
    Insert("f1", "2024-01-01", "dropped");
  }
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions"), "0");
  {
    auto tx = db.Begin();
    ASSERT_TRUE(tx.has_value());
    // Fingerprint f1 is free again only because the first block's row was rolled back;
    // fingerprints are unique within an account.
    Insert("f1", "2024-01-01", "kept");
    Insert("f2", "2024-01-02", "kept too");
    ASSERT_TRUE(tx->Commit().has_value());
  }
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions"), "2");
  {
    auto tx = db.Begin();
    ASSERT_TRUE(tx.has_value());
    Insert("f3", "2024-01-03", "rolled back");
    // Rollback clears the guard's connection, so the Commit below fails in the guard itself and
    // sends SQLite nothing.
    tx->Rollback();
    // A finished guard neither commits nor rolls back again.
    auto again = tx->Commit();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "commit: transaction already finished");
  }
  EXPECT_EQ(Query(db, "SELECT fingerprint FROM transactions ORDER BY id"),
            (std::vector<std::string>{"f1", "f2"}));
  // The cached insert statement still works outside any transaction.
  Insert("f3", "2024-01-03", "autocommit");
  EXPECT_EQ(QueryOne(db, "SELECT COUNT(*) FROM transactions"), "3");
}

TEST_F(SqliteTest, SavepointUndoesOnlyItsOwnPart) {
  EXPECT_FALSE(db.InTransaction());
  {
    auto tx = db.Begin();
    ASSERT_TRUE(tx.has_value());
    EXPECT_TRUE(db.InTransaction());
    Insert("f1", "2024-01-01", "before");
    {
      auto kept = db.Mark();
      ASSERT_TRUE(kept.has_value()) << kept.error().message;
      Insert("f2", "2024-01-02", "released");
      ASSERT_TRUE(kept->Release().has_value());
      auto again = kept->Release();
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().message, "release: savepoint already finished");
    }
    {
      auto undone = db.Mark();
      ASSERT_TRUE(undone.has_value());
      Insert("f3", "2024-01-03", "undone");
      // Rolling back to a savepoint leaves it open in SQLite, so the guard also releases it; the
      // next Mark reuses the same name.
      undone->Rollback();
    }
    {
      auto dropped = db.Mark();
      ASSERT_TRUE(dropped.has_value());
      Insert("f4", "2024-01-04", "dropped on destruction");
    }
    // Ending a savepoint leaves the enclosing transaction open, so f5 and the released f2 still
    // depend on the Commit below.
    EXPECT_TRUE(db.InTransaction());
    Insert("f5", "2024-01-05", "after");
    ASSERT_TRUE(tx->Commit().has_value());
  }
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(Query(db, "SELECT fingerprint FROM transactions ORDER BY id"),
            (std::vector<std::string>{"f1", "f2", "f5"}));
}

TEST_F(SqliteTest, NestedBeginFails) {
  auto tx = db.Begin();
  ASSERT_TRUE(tx.has_value());
  // SQLite refuses the second BEGIN, so no second guard is made and the first transaction stays
  // open until tx rolls it back.
  auto nested = db.Begin();
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "cannot start a transaction within a transaction");
}

// The first Close sets the handle to null; the second finds only empty statements and a null
// handle, and returns success.
TEST_F(SqliteTest, CloseTwiceIsHarmless) {
  EXPECT_TRUE(db.Close().has_value());
  EXPECT_TRUE(db.Close().has_value());
}

}  // namespace
}  // namespace orvex::store
