// Helpers shared by the store's tests: a fresh index in a temporary folder,
// rows made with few words, and raw SQL reads to see what is stored.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/internal.h"
#include "store/store.h"
#include "testutil/testutil.h"

namespace orvex::store::testing {

// The first column of every row of a query, as text ("NULL" for SQL NULL).
inline std::vector<std::string> Query(DB& db, std::string_view sql) {
  std::vector<std::string> out;
  auto stmt = db.Prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << (stmt ? "" : stmt.error().message);
  if (!stmt)
    return out;
  auto read =
      stmt->Each([&] { out.push_back(stmt->IsNull(0) ? "NULL" : std::string(stmt->Text(0))); });
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
  return out;
}

// Steps and expects no failure; true when a row is ready.
inline bool StepOK(Stmt& stmt) {
  auto row = stmt.Step();
  EXPECT_TRUE(row.has_value()) << (row ? "" : row.error().message);
  return row.value_or(false);
}

inline std::string QueryOne(DB& db, std::string_view sql) {
  auto rows = Query(db, sql);
  return rows.empty() ? "<no row>" : rows.front();
}

inline model::Transaction Txn(int64_t account, int64_t file, std::string fingerprint,
                              std::string date, std::string description, int64_t amount) {
  model::Transaction t;
  t.AccountID = account;
  t.SourceFileID = file;
  t.Fingerprint = std::move(fingerprint);
  t.Date = std::move(date);
  t.Description = std::move(description);
  t.AmountMinor = amount;
  return t;
}

// An opened index with one account "main" (EUR) and one statement file.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Open(path());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db = std::move(*opened);
    auto id = db.UpsertAccount({.Slug = "main", .Name = "Main", .Currency = "EUR"});
    ASSERT_TRUE(id.has_value()) << id.error().message;
    account = *id;
    auto f = db.SourceFile(account, "main/jan.csv", std::string(64, 'a'), "2024-02-01T10:00:00Z");
    ASSERT_TRUE(f.has_value()) << f.error().message;
    file = *f;
  }

  std::string path() const { return (dir.path / ".orvex" / "index.db").string(); }

  // Inserts a row and returns its id.
  int64_t Insert(const model::Transaction& t) {
    auto inserted = db.InsertTransaction(t);
    EXPECT_TRUE(inserted.has_value()) << (inserted ? "" : inserted.error().message);
    EXPECT_TRUE(inserted.value_or(false)) << t.Fingerprint << " was not inserted";
    return sqlite3_last_insert_rowid(rawHandle(db));
  }
  int64_t Insert(std::string fingerprint, std::string date, std::string description,
                 int64_t amount = -100) {
    return Insert(Txn(account, file, std::move(fingerprint), std::move(date),
                      std::move(description), amount));
  }

  testutil::TempDir dir;
  DB db;
  int64_t account = 0;
  int64_t file = 0;
};

}  // namespace orvex::store::testing
