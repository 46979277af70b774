// Opening the index: directories, the schema on new and existing files, the
// migration of files made by the older layout, and the failures of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

namespace fs = std::filesystem;
using testing::Query;
using testing::QueryOne;
using Names = std::vector<std::string>;

const Names kAllColumns = {
    "id",
    "account_id",
    "source_file_id",
    "fingerprint",
    "date",
    "description",
    "amount_minor",
    "counterparty",
    "type",
    "balance_minor",
    "rule_tag",
    "manual_tag",
    "rule_transfer",
    "manual_transfer",
    "position",
};

// Everything the schema consists of, to compare two states of one file.
std::string SchemaDump(DB& db) {
  std::string out;
  for (const auto& row : Query(db,
                               "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') "
                               "FROM sqlite_master ORDER BY name")) {
    out += row + "\n";
  }
  return out;
}

// A file made directly with SQLite, outside Open.
void MakeFile(const fs::path& path, std::string_view script) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  DB db(raw);
  auto ran = db.Exec(script);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// The transactions table and its rows as the older layout made them.
constexpr std::string_view kOldLayout =
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, slug TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL, currency TEXT NOT NULL, minor_digits INTEGER NOT NULL DEFAULT 2);"
    "CREATE TABLE source_files (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id), path TEXT NOT NULL,"
    " sha256 TEXT NOT NULL, imported_at TEXT NOT NULL, UNIQUE(account_id, path));"
    "CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " source_file_id INTEGER NOT NULL REFERENCES source_files(id),"
    " fingerprint TEXT NOT NULL, date TEXT NOT NULL, description TEXT NOT NULL,"
    " amount_minor INTEGER NOT NULL, %EXTRA% rule_tag TEXT, manual_tag TEXT,"
    " rule_transfer INTEGER NOT NULL DEFAULT 0, manual_transfer INTEGER,"
    " UNIQUE(account_id, fingerprint));"
    "INSERT INTO accounts (slug, name, currency) VALUES ('old', 'Old', 'EUR');"
    "INSERT INTO source_files (account_id, path, sha256, imported_at)"
    " VALUES (1, 'old/a.csv', 'x', 't');"
    "INSERT INTO transactions (account_id, source_file_id, fingerprint, date, description,"
    " amount_minor, rule_tag) VALUES (1, 1, 'fp', '2023-05-01', 'Old row', -250, 'food');";

std::string OldLayout(std::string_view extra) {
  std::string script(kOldLayout);
  script.replace(script.find("%EXTRA%"), 7, extra);
  return script;
}

TEST(OpenTest, FreshOpenCreatesDirectoriesAndSchema) {
  testutil::TempDir tmp;
  const fs::path path = tmp.path / "root" / "deep" / ".orvex" / "index.db";
  const mode_t old = ::umask(022);
  auto opened = Open(path.string());
  ::umask(old);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  DB& db = *opened;

  for (const fs::path& dir : {tmp.path / "root", tmp.path / "root" / "deep", path.parent_path()}) {
    SCOPED_TRACE(dir.string());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(Query(db,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite_%' ORDER BY name"),
            (Names{"accounts", "meta", "source_files", "transactions"}));
  EXPECT_EQ(Query(db,
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                  "'sqlite_%' ORDER BY name"),
            (Names{"idx_txn_account", "idx_txn_account_date", "idx_txn_date", "idx_txn_untagged"}));
  EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'"),
            (Names{"rule_results_changed"}));
  auto cols = columns(db, "transactions");
  ASSERT_TRUE(cols.has_value());
  EXPECT_EQ(*cols, kAllColumns);
  // The stored table text is the script's, tab-indented.
  EXPECT_NE(QueryOne(db, "SELECT sql FROM sqlite_master WHERE name = 'accounts'")
                .find("(\n\tid           INTEGER PRIMARY KEY AUTOINCREMENT,\n\tslug "),
            std::string::npos);
  EXPECT_EQ(QueryOne(db, "PRAGMA foreign_keys"), "1");
  EXPECT_TRUE(db.Close().has_value());
}

TEST(OpenTest, ReopeningChangesNothing) {
  testutil::TempDir tmp;
  const std::string path = (tmp.path / "index.db").string();
  std::string before;
  {
    auto db = Open(path);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->UpsertAccount({.Slug = "a", .Name = "A", .Currency = "EUR"}).has_value());
    before = SchemaDump(*db) + QueryOne(*db, "PRAGMA schema_version");
  }
  const std::string bytes = testutil::ReadFile(path);
  auto db = Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(SchemaDump(*db) + QueryOne(*db, "PRAGMA schema_version"), before);
  EXPECT_EQ(QueryOne(*db, "SELECT slug FROM accounts"), "a");
  ASSERT_TRUE(db->Close().has_value());
  EXPECT_EQ(testutil::ReadFile(path), bytes);
}

TEST(OpenTest, MigratesOlderLayouts) {
  struct Case {
    std::string name;
    std::string extra;  // the columns the older file already had
    Names want;
  };
  // clang-format off
  const Case cases[] = {
      {"none of the three", "",
       {"id", "account_id", "source_file_id", "fingerprint", "date", "description", "amount_minor", "rule_tag", "manual_tag", "rule_transfer", "manual_transfer", "counterparty", "type", "balance_minor", "position"}},
      {"without balance_minor", "counterparty TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '',",
       {"id", "account_id", "source_file_id", "fingerprint", "date", "description", "amount_minor", "counterparty", "type", "rule_tag", "manual_tag", "rule_transfer", "manual_transfer", "balance_minor", "position"}},
      {"without position", "counterparty TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', balance_minor INTEGER,",
       {"id", "account_id", "source_file_id", "fingerprint", "date", "description", "amount_minor", "counterparty", "type", "balance_minor", "rule_tag", "manual_tag", "rule_transfer", "manual_transfer", "position"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    const fs::path path = tmp.path / "index.db";
    MakeFile(path, OldLayout(c.extra));
    auto db = Open(path.string());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    auto cols = columns(*db, "transactions");
    ASSERT_TRUE(cols.has_value());
    // The old columns stay where they were; the missing ones follow in list order.
    EXPECT_EQ(*cols, c.want);

    auto txns = db->Transactions({});
    ASSERT_TRUE(txns.has_value()) << txns.error().message;
    ASSERT_EQ(txns->size(), 1u);
    EXPECT_EQ((*txns)[0].Description, "Old row");
    EXPECT_EQ((*txns)[0].RuleTag, "food");
    EXPECT_EQ((*txns)[0].Counterparty, "");
    EXPECT_EQ((*txns)[0].Type, "");
    EXPECT_FALSE((*txns)[0].BalanceMinor.has_value());
    EXPECT_FALSE((*txns)[0].Position.has_value());
  }
}

TEST(OpenTest, MigrateRunsOnlyMissingColumns) {
  testutil::TempDir tmp;
  const fs::path path = tmp.path / "index.db";
  MakeFile(path,
           OldLayout("counterparty TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '',"));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  DB db(raw);
  // Count the ALTER statements through the schema version: one per migration.
  const std::string v0 = QueryOne(db, "PRAGMA schema_version");
  ASSERT_TRUE(migrate(db).has_value());
  EXPECT_EQ(std::stoi(QueryOne(db, "PRAGMA schema_version")), std::stoi(v0) + 2);
  ASSERT_TRUE(migrate(db).has_value());
  EXPECT_EQ(std::stoi(QueryOne(db, "PRAGMA schema_version")), std::stoi(v0) + 2);
}

TEST(OpenTest, Failures) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.path / "file", "not a directory");
  testutil::WriteFile(tmp.path / "notdb", "this is certainly not an SQLite database, no header");
  fs::create_directories(tmp.path / "dir.db");
  const fs::path mixed = tmp.path / "mixed.db";
  // Column names are compared exactly, so a column spelt with a capital is
  // not recognised and its addition fails.
  MakeFile(mixed, OldLayout("Counterparty TEXT,"));

  struct Case {
    std::string name;
    fs::path path;
    std::string want;
  };
  const std::string base = tmp.str();
  const Case cases[] = {
      {"parent is a file", tmp.path / "file" / ".orvex" / "index.db",
       "create state dir: mkdir " + base + "/file: Not a directory"},
      {"path is a directory", tmp.path / "dir.db",
       "open index " + base + "/dir.db: unable to open database file"},
      {"not a database", tmp.path / "notdb", "apply schema: file is not a database"},
      {"migration fails", mixed,
       "migrate (ALTER TABLE transactions ADD COLUMN counterparty TEXT NOT NULL DEFAULT ''): "
       "duplicate column name: counterparty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = Open(c.path.string());
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message, c.want);
  }
}

}  // namespace
}  // namespace orvex::store
