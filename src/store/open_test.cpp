// Opening the index: directories, the schema on new and existing files, the
// migration of files made by the older layout, and the failures of each step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "store/store.h"
#include "store/store_testing.h"

namespace orvex::store {
namespace {

namespace fs = std::filesystem;
using testing::Query;
using testing::QueryOne;
using Names = std::vector<std::string>;

// The order counts: this list is compared as a vector with what columns() reports for a new file.
// A migrated file holds the same names in another order, so its test spells out its own lists.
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
  // Tables, indexes and triggers all come from sqlite_master, sorted by name so that the order of
  // creation doesn't matter. COALESCE is needed because SQLite stores no sql for the indexes it
  // makes itself for UNIQUE, and a NULL there would turn the whole concatenated row into NULL.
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
  // sqlite3_open creates the file when it is missing, so an empty script still leaves an empty
  // file behind. The function returns void because the ASSERT macros need that.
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

// The steps SQLite plans for a query, a line each.
std::string planOf(DB& db, const std::string& query) {
  // Column 3 of EXPLAIN QUERY PLAN is the readable detail of a step. Each step ends in a newline,
  // so a plan of one step can be compared whole, and an extra step, such as a sort, shows as an
  // extra line. The checks are EXPECT and not ASSERT because the function returns a value, hence
  // the separate early return.
  std::string plan;
  auto explain = db.Prepare("EXPLAIN QUERY PLAN " + query);
  EXPECT_TRUE(explain.has_value()) << explain.error().message;
  if (!explain)
    return plan;
  auto each = explain->Each([&] { plan += std::string(explain->Text(3)) + "\n"; });
  EXPECT_TRUE(each.has_value()) << each.error().message;
  return plan;
}

// Puts column definitions in place of the 7 characters of %EXTRA%, between amount_minor and
// rule_tag. The extra text must be empty or end in a comma, as in "balance_minor INTEGER,", or the
// CREATE TABLE no longer parses.
std::string OldLayout(std::string_view extra) {
  std::string script(kOldLayout);
  script.replace(script.find("%EXTRA%"), 7, extra);
  return script;
}

// None of the three folders above the file exists beforehand, so Open has to make each of them,
// not just the last.
TEST(OpenTest, FreshOpenCreatesDirectoriesAndSchema) {
  testutil::TempDir tmp;
  const fs::path path = tmp.path / "root" / "deep" / ".orvex" / "index.db";
  // The umask belongs to the whole process. It is fixed at 022 so that the expected folder mode
  // doesn't depend on who runs the test, and put back right after Open, before an assertion can
  // leave the function.
  const mode_t old = ::umask(022);
  auto opened = Open(path.string());
  ::umask(old);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  DB& db = *opened;

  // Each level is checked, since an intermediate folder could get another mode than the last one.
  // The mask 07777 drops the file type bits and keeps the permission, setuid, setgid and sticky
  // bits.
  for (const fs::path& dir : {tmp.path / "root", tmp.path / "root" / "deep", path.parent_path()}) {
    SCOPED_TRACE(dir.string());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  EXPECT_TRUE(fs::is_regular_file(path));
  // The sqlite_ names are left out because AUTOINCREMENT makes SQLite add a table of its own,
  // sqlite_sequence, and UNIQUE adds automatic indexes. The same filter serves the list of indexes
  // below.
  EXPECT_EQ(Query(db,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite_%' ORDER BY name"),
            (Names{"accounts", "meta", "source_files", "transactions"}));
  EXPECT_EQ(Query(db,
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                  "'sqlite_%' ORDER BY name"),
            (Names{"idx_txn_account", "idx_txn_account_date", "idx_txn_date", "idx_txn_transfer",
                   "idx_txn_untagged"}));
  EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (Names{"account_sums_changed", "corpus_rows_changed", "corpus_rows_removed",
                   "rule_results_changed", "sums_rows_removed", "tag_sums_changed"}));
  auto cols = columns(db, "transactions");
  ASSERT_TRUE(cols.has_value());
  EXPECT_EQ(*cols, kAllColumns);
  // The stored table text is the script's, tab-indented.
  EXPECT_NE(QueryOne(db, "SELECT sql FROM sqlite_master WHERE name = 'accounts'")
                .find("(\n\tid           INTEGER PRIMARY KEY AUTOINCREMENT,\n\tslug "),
            std::string::npos);
  // SQLite keeps this setting per connection and not in the file, so it has to be switched on at
  // each opening.
  EXPECT_EQ(QueryOne(db, "PRAGMA foreign_keys"), "1");
  EXPECT_TRUE(db.Close().has_value());
}

// The cache grows with the rows a large write touches, within its bounds,
// and goes back to its usual size.
TEST(OpenTest, PageCacheSizedForTheStoredRows) {
  testutil::TempDir tmp;
  auto opened = Open((tmp.path / "index.db").string());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  DB& db = *opened;
  // A negative cache_size is an amount in KiB, a positive one a number of pages. -65536 is thus 64
  // MiB, the usual size and also the lower bound.
  EXPECT_EQ(QueryOne(db, "PRAGMA cache_size"), "-65536");
  // 78125 KiB is 80,000,000 bytes, or 400 for each of the 200000 rows. At that rate 100000 rows
  // come to about 39062 KiB, which is under the lower bound, so the usual size stays. The two
  // largest counts both end at kMaxPageCacheKiB. The order matters: the last case asks for 0 rows
  // right after the largest, on the same connection, and so shows the cache shrinking again.
  const struct {
    int64_t stored;
    std::string kib;
  } cases[] = {
      {0, "-65536"},
      {100000, "-65536"},
      {200000, "-78125"},
      {1000000, fmt::format("-{}", kMaxPageCacheKiB)},
      {int64_t{1} << 40, fmt::format("-{}", kMaxPageCacheKiB)},
      {0, "-65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(db.SizePageCacheFor(c.stored).has_value());
    EXPECT_EQ(QueryOne(db, "PRAGMA cache_size"), c.kib);
  }
}

TEST(OpenTest, ReopeningChangesNothing) {
  testutil::TempDir tmp;
  const std::string path = (tmp.path / "index.db").string();
  std::string before;
  {
    auto db = Open(path);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->UpsertAccount({.Slug = "a", .Name = "A", .Currency = "EUR"}).has_value());
    // SQLite raises schema_version with each change of the schema. Comparing it as well catches an
    // object that is dropped and made again with the same text, which the dump alone would not
    // show.
    before = SchemaDump(*db) + QueryOne(*db, "PRAGMA schema_version");
  }
  // Read only after the block above has ended, when the first connection is gone and no longer
  // writes to the file.
  const std::string bytes = testutil::ReadFile(path);
  auto db = Open(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(SchemaDump(*db) + QueryOne(*db, "PRAGMA schema_version"), before);
  EXPECT_EQ(QueryOne(*db, "SELECT slug FROM accounts"), "a");
  // The second connection is closed before the bytes are compared, so anything written on closing
  // counts too.
  ASSERT_TRUE(db->Close().has_value());
  EXPECT_EQ(testutil::ReadFile(path), bytes);
}

TEST(OpenTest, MigratesOlderLayouts) {
  // Each case is an older file that lacks some of counterparty, type, balance_minor and position.
  // ALTER TABLE ADD COLUMN can only append, so the wanted order is the old columns followed by the
  // missing ones. In the second case the file has counterparty and type after amount_minor, and
  // only balance_minor and position come after manual_transfer.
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
    // A new folder for each case, so that a case never opens the file an earlier one migrated.
    testutil::TempDir tmp;
    const fs::path path = tmp.path / "index.db";
    MakeFile(path, OldLayout(c.extra));
    auto db = Open(path.string());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    auto cols = columns(*db, "transactions");
    ASSERT_TRUE(cols.has_value());
    // The old columns stay where they were; the missing ones follow in list order.
    EXPECT_EQ(*cols, c.want);

    // The row written before the migration must be readable through the normal query afterwards,
    // with its own values kept.
    auto txns = db->Transactions({});
    ASSERT_TRUE(txns.has_value()) << txns.error().message;
    ASSERT_EQ(txns->size(), 1u);
    EXPECT_EQ((*txns)[0].Description, "Old row");
    EXPECT_EQ((*txns)[0].RuleTag, "food");
    // The two added text columns are NOT NULL with an empty default, so the old row reads as empty
    // text. Balance and position have no default and stay NULL, which arrives as an empty optional
    // and not as 0.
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
  // Opened with SQLite directly and not through Open, so that migrate runs alone and nothing else
  // Open does to the schema adds to the version.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  DB db(raw);
  // Count the ALTER statements through the schema version: one per migration,
  // two of the transactions table and the eight of the source files.
  const std::string v0 = QueryOne(db, "PRAGMA schema_version");
  ASSERT_TRUE(migrate(db).has_value());
  // This file already has counterparty and type, so transactions needs only balance_minor and
  // position. With the eight columns from rows_count to closing_minor in source_files that makes
  // 10.
  EXPECT_EQ(std::stoi(QueryOne(db, "PRAGMA schema_version")), std::stoi(v0) + 10);
  // The second run finds every column present and must execute no ALTER, so the version stays at
  // v0 + 10.
  ASSERT_TRUE(migrate(db).has_value());
  EXPECT_EQ(std::stoi(QueryOne(db, "PRAGMA schema_version")), std::stoi(v0) + 10);
  auto files = columns(db, "source_files");
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, (Names{"id", "account_id", "path", "sha256", "imported_at", "rows_count",
                           "rows_sum", "first_date", "last_date", "stated_from", "stated_to",
                           "opening_minor", "closing_minor"}));
}

// The untagged rows' partial index, as files made before held it, is made
// again by the condition the queries state, once, and the queries use it.
TEST(OpenTest, TheUntaggedIndexIsMadeAgainWithoutFunctions) {
  testutil::TempDir tmp;
  const fs::path fresh = tmp.path / "fresh.db";
  // The expected index text is taken from a new file instead of being written out here. The
  // migrated file must end up with exactly the same statement, whatever the schema script says.
  std::string want;
  {
    auto db = Open(fresh.string());
    ASSERT_TRUE(db.has_value()) << db.error().message;
    want = QueryOne(*db, "SELECT sql FROM sqlite_master WHERE name = 'idx_txn_untagged'");
  }
  EXPECT_EQ(want.find("NULLIF"), std::string::npos) << want;

  const fs::path old = tmp.path / "old.db";
  // The rows cover the ways a tag can be absent: both NULL, both empty, only a manual tag, and an
  // empty manual tag over the rule tag food. The last one still counts as tagged, because an empty
  // manual tag doesn't hide the rule's. The row of the old layout is tagged food as well, which
  // leaves "none" and "empty" as the untagged ones.
  MakeFile(old, OldLayout("") +
                    "INSERT INTO transactions (account_id, source_file_id, fingerprint, date,"
                    " description, amount_minor, rule_tag, manual_tag) VALUES"
                    " (1, 1, 'n', '2023-05-02', 'none', 1, NULL, NULL),"
                    " (1, 1, 'e', '2023-05-03', 'empty', 1, '', ''),"
                    " (1, 1, 'm', '2023-05-04', 'manual', 1, NULL, 'x'),"
                    " (1, 1, 'o', '2023-05-05', 'over', 1, 'food', '');"
                    "CREATE INDEX idx_txn_untagged ON transactions(date)"
                    " WHERE COALESCE(NULLIF(manual_tag, ''), NULLIF(rule_tag, '')) IS NULL;");
  auto db = Open(old.string());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(QueryOne(*db, "SELECT sql FROM sqlite_master WHERE name = 'idx_txn_untagged'"), want);
  // Taken after the index has been replaced, for comparison with the version after the next
  // opening. An equal value there shows that the replacement isn't repeated each time.
  const std::string version = QueryOne(*db, "PRAGMA schema_version");
  auto untagged = db->Transactions({.Untagged = true, .OldestFirst = true});
  ASSERT_TRUE(untagged.has_value()) << untagged.error().message;
  Names descriptions;
  for (const auto& t : *untagged)
    descriptions.push_back(t.Description);
  EXPECT_EQ(descriptions, (Names{"none", "empty"}));
  // SQLite uses a partial index only when it can prove that the query's condition implies the
  // index's. The plan is therefore asked for with kUntagged itself, and a change to that constant
  // that no longer fits the index makes this fail.
  const std::string plan = planOf(
      *db, "SELECT t.id FROM transactions t WHERE " + std::string(kUntagged) + " ORDER BY t.date");
  EXPECT_NE(plan.find("idx_txn_untagged"), std::string::npos) << plan;
  ASSERT_TRUE(db->Close().has_value());

  auto again = Open(old.string());
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(QueryOne(*again, "PRAGMA schema_version"), version);
}

// The marked rows' partial index, as files made before held it without the
// texts, is made again with them, once, and the marked rows and their texts
// are read from it alone, in its order.
TEST(OpenTest, TheTransferIndexIsMadeAgainWithTheTexts) {
  testutil::TempDir tmp;
  const fs::path old = tmp.path / "old.db";
  // The later date is inserted first, so reading in order of id would give the wrong sequence and
  // only the order by date passes. The row of the old layout has rule_transfer 0 and no manual
  // mark, so it stays out of the index and of the result.
  MakeFile(old, OldLayout("") +
                    "INSERT INTO transactions (account_id, source_file_id, fingerprint, date,"
                    " description, amount_minor, rule_transfer) VALUES"
                    " (1, 1, 'b', '2023-05-03', 'to savings', -100, 1),"
                    " (1, 1, 'a', '2023-05-02', 'from savings', 100, 1);"
                    "CREATE INDEX idx_txn_transfer ON transactions(date, id, account_id,"
                    " amount_minor, manual_transfer, rule_transfer) WHERE manual_transfer = 1"
                    " OR (manual_transfer IS NULL AND rule_transfer = 1);");
  auto db = Open(old.string());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  const std::string sql =
      QueryOne(*db, "SELECT sql FROM sqlite_master WHERE name = 'idx_txn_transfer'");
  EXPECT_NE(sql.find("description, counterparty"), std::string::npos) << sql;
  const std::string version = QueryOne(*db, "PRAGMA schema_version");
  Names read;
  // Date and description are joined in one string, so the comparison checks the order and the text
  // read for each row together.
  auto each = db->EachMarkedRow([&](const model::Transaction& t) {
    read.push_back(t.Date + " " + t.Description);
    return true;
  });
  ASSERT_TRUE(each.has_value()) << each.error().message;
  EXPECT_EQ(read, (Names{"2023-05-02 from savings", "2023-05-03 to savings"}));
  // The whole plan is compared. COVERING means that no column is fetched from the table, and the
  // absence of a second line means that ORDER BY needs no temporary sort. Selecting a column the
  // index lacks, or ordering otherwise, would change this text.
  EXPECT_EQ(planOf(*db,
                   "SELECT t.id, t.account_id, t.date, t.amount_minor, t.description,"
                   " t.counterparty FROM transactions t WHERE " +
                       std::string(kMarked) + " ORDER BY t.date, t.id"),
            "SCAN t USING COVERING INDEX idx_txn_transfer\n");
  ASSERT_TRUE(db->Close().has_value());

  auto again = Open(old.string());
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(QueryOne(*again, "PRAGMA schema_version"), version);
}

// A statement that could fail halfway keeps a journal of the pages it
// changes; past what SQLite holds in memory the journal moves to a
// temporary file, in one write of all it held (which failed as a full disk
// once that passed 128 KiB: the migration of a large index did).
TEST(OpenTest, StatementJournalsOutgrowMemory) {
  testutil::TempDir tmp;
  auto db = Open((tmp.path / "index.db").string());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // The recursive query counts from 1 to 100000 and makes one row for each number, enough for an
  // UPDATE of half of them to touch many pages. The index is replaced last, after the rows are in.
  ASSERT_TRUE(
      db->Exec(
            "INSERT INTO accounts (slug, name, currency) VALUES ('a', 'A', 'EUR');"
            "INSERT INTO source_files (account_id, path, sha256, imported_at)"
            " VALUES (1, 'a/x.csv', 'x', 't');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
            " WHERE i < 100000) INSERT INTO transactions (account_id, source_file_id,"
            " fingerprint, date, description, amount_minor)"
            " SELECT 1, 1, 'f' || i, '2023-06-01', 'row ' || i || ' of a long statement', i FROM n;"
            // A function in an index's condition makes each UPDATE keep one.
            "DROP INDEX idx_txn_untagged; CREATE INDEX idx_txn_untagged ON"
            " transactions(date) WHERE NULLIF(manual_tag, '') IS NULL;")
          .has_value());
  // The second UPDATE changes pages the first changed in the same
  // transaction, more than the page cache holds.
  ASSERT_TRUE(db->Exec("PRAGMA cache_size = 100").has_value());
  // The explicit transaction is essential. Outside one, a failed statement is undone by rolling
  // back its own transaction, and SQLite needs no separate statement journal.
  auto tx = db->Begin();
  ASSERT_TRUE(tx.has_value()) << tx.error().message;
  // Each UPDATE touches the 50000 rows with an even id. The first takes them out of the partial
  // index and the second puts them back, so index pages change along with the table's.
  for (const std::string_view sql :
       {"UPDATE transactions SET manual_tag = 'x' WHERE id % 2 = 0",
        "UPDATE transactions SET manual_tag = NULL WHERE id % 2 = 0"}) {
    auto ran = db->Exec(sql);
    ASSERT_TRUE(ran.has_value()) << sql << ": " << ran.error().message;
  }
  ASSERT_TRUE(tx->Commit().has_value());
  // All 100000 rows being without a tag again shows that the second UPDATE reached every row the
  // first had set.
  EXPECT_EQ(QueryOne(*db, "SELECT COUNT(*) FROM transactions WHERE manual_tag IS NULL"), "100000");
}

TEST(OpenTest, IndexAndJournalAreTheOwnersAloneWhateverTheUmask) {
  // A new index must come out as 0600 under each of the umasks, including 000, which by itself
  // would take no permission away. A file that was there before keeps its 0644, even though that
  // is wider.
  struct Case {
    mode_t umask;
    bool existing;  // a file made 0644 before Open, which keeps its mode
    mode_t want;
  };
  // clang-format off
  const Case cases[] = {
      {000, false, 0600},
      {022, false, 0600},
      {077, false, 0600},
      {000, true,  0644},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("umask {:03o}, existing {}", c.umask, c.existing));
    testutil::TempDir tmp;
    const fs::path path = tmp.path / ".orvex" / "index.db";
    const mode_t old = ::umask(c.umask);
    // The mode is set with chmod because it ignores the umask, whereas the mode MakeFile leaves
    // depends on it.
    if (c.existing) {
      fs::create_directories(path.parent_path());
      MakeFile(path, "");
      ::chmod(path.c_str(), 0644);
    }
    // Open runs under the case's umask, and the old one is restored before the result is checked,
    // so a failed assertion can't leave it changed for other tests.
    auto db = Open(path.string());
    ::umask(old);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    // The first page written inside a transaction creates the journal.
    ASSERT_TRUE(db->Exec("BEGIN; INSERT INTO accounts (slug, name, currency) "
                         "VALUES ('a', 'A', 'EUR')")
                    .has_value());
    // SQLite gives the journal the mode of the database file, so one expected value serves both.
    // The transaction must still be open here, since the journal is normally deleted at the
    // commit.
    for (const std::string& file : {path.string(), path.string() + "-journal"}) {
      SCOPED_TRACE(file);
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.want);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    // Only a folder made by Open is checked; in the existing case the test made it. The umask
    // applies to the folder as usual: 0755 under 000 and 022, and 0700 under 077.
    if (!c.existing) {
      EXPECT_EQ(st.st_mode & 07777, 0755 & ~c.umask) << "the state folder keeps its mode";
    }
    ASSERT_TRUE(db->Exec("COMMIT").has_value());
  }
}

TEST(OpenTest, Failures) {
  testutil::TempDir tmp;
  testutil::WriteFile(tmp.path / "file", "not a directory");
  testutil::WriteFile(tmp.path / "notdb", "this is certainly not an SQLite database, no header");
  // A folder at the place of the index file, which SQLite can't open as a database.
  fs::create_directories(tmp.path / "dir.db");
  const fs::path mixed = tmp.path / "mixed.db";
  // Column names are compared exactly, so a column spelt with a capital is
  // not recognised and its addition fails.
  MakeFile(mixed, OldLayout("Counterparty TEXT,"));
  // Another program's database, one of its tables named like one of ours.
  const fs::path foreign = tmp.path / "notes.db";
  MakeFile(foreign, "CREATE TABLE notes (body TEXT); CREATE TABLE accounts (id INTEGER);");
  // Kept to show at the end that refusing the file, both in Open and in OpenCopy, wrote nothing to
  // it.
  const std::string foreignBytes = testutil::ReadFile(foreign);
  // An index another connection holds the exclusive lock of.
  const fs::path busy = tmp.path / "busy.db";
  MakeFile(busy, "");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(busy.c_str(), &holder), SQLITE_OK);
  DB held(holder);
  // In exclusive locking mode the COMMIT doesn't give the lock back; the connection keeps it.
  // `held` therefore has to live until the loop below is done, or the "in use" case would open
  // normally.
  ASSERT_TRUE(held.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT").has_value());

  struct Case {
    std::string name;
    fs::path path;
    std::string want;
    // False only where the parent is a file: that failure comes from making the state folder, and
    // a copy makes none.
    bool copyAlike = true;  // a dry run's copy fails the same way
  };
  // The messages are compared in full, so the temporary folder's path has to be built into them.
  // For the first case the path in the message is the file that blocks the way, not the .orvex
  // folder below it.
  const std::string base = tmp.str();
  const Case cases[] = {
      {"parent is a file", tmp.path / "file" / ".orvex" / "index.db",
       "create state dir: mkdir " + base + "/file: Not a directory", false},
      {"path is a directory", tmp.path / "dir.db",
       "open index " + base + "/dir.db: unable to open database file"},
      {"not a database", tmp.path / "notdb",
       "read index: " + base + "/notdb: file is not a database"},
      {"another program's database", foreign,
       base + "/notes.db is not an orvex index (it has tables [accounts notes])"},
      {"in use", busy,
       "read index: database is locked (the index is in use by another orvex command)"},
      {"migration fails", mixed,
       "migrate (ALTER TABLE transactions ADD COLUMN counterparty TEXT NOT NULL DEFAULT ''): "
       "duplicate column name: counterparty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = Open(c.path.string());
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message, c.want);
    // Each case that a copy shares must give the same words as Open, including the path of the
    // original file.
    if (c.copyAlike) {
      auto copy = OpenCopy(c.path.string());
      ASSERT_FALSE(copy.has_value());
      EXPECT_EQ(copy.error().message, c.want) << "by a dry run's copy";
    }
  }
  EXPECT_EQ(testutil::ReadFile(foreign), foreignBytes) << "another program's database changed";
}

// A copy takes what the file holds and keeps what is written to it to
// itself; reading only creates nothing and changes nothing.
TEST(OpenTest, CopyAndReadOnlyLeaveTheFileAlone) {
  testutil::TempDir tmp;
  const std::string path = (tmp.path / "state" / "index.db").string();
  // A missing file is no error for OpenReadOnly. The outer result succeeds and the inner value is
  // empty, so callers have to test both levels.
  auto missing = OpenReadOnly(path);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);
  {
    // For a missing file the copy starts as an empty index that can be written to. After it is
    // closed, not even the state folder exists.
    auto empty = OpenCopy(path);
    ASSERT_TRUE(empty) << empty.error().message;
    ASSERT_TRUE(empty->UpsertAccount({.Slug = "a", .Name = "A", .Currency = "EUR"}));
    ASSERT_TRUE(empty->Close());
  }
  EXPECT_FALSE(fs::exists(tmp.path / "state"));

  {
    auto db = Open(path);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->UpsertAccount({.Slug = "a", .Name = "A", .Currency = "EUR"}));
    ASSERT_TRUE(db->Close());
  }
  const std::string bytes = testutil::ReadFile(path);
  // The modification time is kept beside the bytes because writing the same content again would
  // leave the bytes equal and still move the time.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    auto copy = OpenCopy(path);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(QueryOne(*copy, "SELECT group_concat(slug) FROM accounts"), "a");
    ASSERT_TRUE(copy->UpsertAccount({.Slug = "b", .Name = "B", .Currency = "EUR"}));
    EXPECT_EQ(QueryOne(*copy, "SELECT group_concat(slug) FROM accounts"), "a,b");
    // Opened while the copy is still open and already holds "b". Seeing only "a" here shows that
    // the copy's write didn't reach the file.
    auto ro = OpenReadOnly(path);
    ASSERT_TRUE(ro && *ro);
    EXPECT_EQ(QueryOne(**ro, "SELECT group_concat(slug) FROM accounts"), "a");
    // A write through the read-only index must be reported as a failure, not silently dropped.
    EXPECT_FALSE((*ro)->UpsertAccount({.Slug = "c", .Name = "C", .Currency = "EUR"}));
    ASSERT_TRUE((*ro)->Close());
    ASSERT_TRUE(copy->Close());
  }
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(testutil::ReadFile(path), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // The error names the path that was passed in, so the user sees the file at fault and not a
  // trace of the copying.
  testutil::WriteFile(tmp.path / "junk.db", "not a database, but long enough to have a header\n");
  auto junk = OpenCopy((tmp.path / "junk.db").string());
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message,
            "read index: " + (tmp.path / "junk.db").string() + ": file is not a database");
}

// Each record of the meta table goes when a row it covers changes in a way
// it depends on, and stays otherwise: the triggers name the keys the code
// reads and writes.
TEST(SchemaTest, EveryMetaKeyIsDroppedByWhatItDependsOn) {
  // The keys in `left` are in alphabetical order, as the test sorts what it finds. corpus_changes
  // stands in each list because it is never removed; its value changes instead, which `moved`
  // records. An amount, for example, drops account_sums and tag_sums but leaves corpus, while a
  // description drops corpus and moves corpus_changes.
  struct Case {
    std::string name;
    std::string change;
    Names left;  // the keys still recorded after it
    bool moved;  // corpus_changes moved on
  };
  // clang-format off
  const Case cases[] = {
      {"a rule tag",        "UPDATE transactions SET rule_tag = 'x'",      {"account_sums", "corpus", "corpus_changes"},                           false},
      {"a rule transfer",   "UPDATE transactions SET rule_transfer = 1",   {"account_sums", "corpus", "corpus_changes"},                           false},
      {"a manual tag",      "UPDATE transactions SET manual_tag = 'x'",    {"account_sums", "corpus", "corpus_changes", "rule_pass"},              false},
      {"a manual transfer", "UPDATE transactions SET manual_transfer = 1", {"account_sums", "corpus", "corpus_changes", "rule_pass"},              false},
      {"an amount",         "UPDATE transactions SET amount_minor = 1",    {"corpus", "corpus_changes", "rule_pass"},                              false},
      {"a description",     "UPDATE transactions SET description = 'x'",  {"account_sums", "corpus_changes", "rule_pass", "tag_sums"},           true},
      {"a date",            "UPDATE transactions SET date = '2024-01-02'", {"account_sums", "corpus_changes", "rule_pass", "tag_sums"},           true},
      {"a covered row",     "DELETE FROM transactions WHERE id = 1",       {"corpus_changes", "rule_pass"},                                        true},
      {"a row after them",  "DELETE FROM transactions WHERE id = 2",       {"account_sums", "corpus", "corpus_changes", "rule_pass", "tag_sums"}, true},
      {"a counterparty",    "UPDATE transactions SET counterparty = 'x'",  {"account_sums", "corpus", "corpus_changes", "rule_pass", "tag_sums"}, false},
  };
  // clang-format on
  testutil::TempDir tmp;
  auto opened = Open((tmp.path / "index.db").string());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  DB& db = *opened;
  // Two rows are enough: id 1 is covered by the records set below and id 2 is not. Deleting row 1
  // drops both sums and corpus, while deleting row 2 drops nothing and only moves corpus_changes.
  ASSERT_TRUE(
      db.Exec("INSERT INTO accounts (slug, name, currency) VALUES ('a', 'A', 'EUR');"
              "INSERT INTO source_files (account_id, path, sha256, imported_at)"
              " VALUES (1, 'a/1.csv', 'x', 't');"
              "INSERT INTO transactions (account_id, source_file_id, fingerprint, date,"
              " description, amount_minor) VALUES (1, 1, 'f1', '2024-01-01', 'd', -5),"
              " (1, 1, 'f2', '2024-01-01', 'e', 7);"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The transaction lives for one pass of the loop. Without the rollback a deleted or changed
    // row would be missing or different for the cases after it.
    auto tx = db.Begin();  // rolled back after each case
    ASSERT_TRUE(tx.has_value());
    // Records that cover the first row only, as after a failed file's rows.
    for (std::string_view key : meta::kAll)
      ASSERT_TRUE(db.SetMeta(key, "1 x"));
    ASSERT_TRUE(db.Exec(c.change));
    Names left;
    for (std::string_view key : meta::kAll) {
      // Two levels again: the outer one tells whether reading worked, the inner one whether the
      // key is recorded.
      auto value = db.Meta(key);
      ASSERT_TRUE(value.has_value());
      if (*value)
        left.push_back(std::string(key));
    }
    // meta::kAll need not be in alphabetical order, so the keys found are sorted to match the
    // lists in the cases.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    // A missing record would also differ from "1 x", but the comparison of `left` above already
    // requires corpus_changes to be present, so a difference here means a new value.
    EXPECT_EQ(db.Meta(meta::kCorpusChanges).value() != "1 x", c.moved);
  }
}

// The keys the schema's triggers name are exactly the store's meta keys.
TEST(SchemaTest, TriggersNameExactlyTheMetaKeys) {
  // Collects the quoted texts from the body of each trigger in the schema script. A key misspelt
  // in a trigger would raise no SQL error and simply match no record, which is why the names are
  // compared here.
  std::set<std::string> named;
  const std::string_view script = kSchemaScript;
  for (std::size_t at = script.find("CREATE TRIGGER"); at != std::string_view::npos;
       at = script.find("CREATE TRIGGER", at + 1)) {
    // Each piece runs from CREATE TRIGGER up to the next "END;", so quoted texts elsewhere in the
    // script, such as column defaults, stay out.
    const std::string_view trigger = script.substr(at, script.find("END;", at) - at);
    for (std::size_t q = trigger.find('\''); q != std::string_view::npos;
         q = trigger.find('\'', q + 1)) {
      // With the opening quote of 'tag_sums' at 10, the closing one is at 19 and the text is the
      // 19 - 10 - 1 = 8 characters from 11.
      const std::size_t end = trigger.find('\'', q + 1);
      const std::string_view literal = trigger.substr(q + 1, end - q - 1);
      // Literals made of digits only are values, not keys, and are skipped. An empty literal is
      // skipped as well, since nothing in it can be a non-digit.
      if (literal.find_first_not_of("0123456789") != std::string_view::npos)
        named.insert(std::string(literal));
      // Moves to the closing quote, so the next search starts behind it. Otherwise that quote
      // would be taken for an opening one, and the SQL between two literals for a name.
      q = end;
    }
  }
  const std::set<std::string> keys(std::begin(meta::kAll), std::end(meta::kAll));
  // Equality of the sets works both ways: it fails for a key that no trigger names and for a name
  // in a trigger that is no key.
  EXPECT_EQ(named, keys);
}

}  // namespace
}  // namespace orvex::store
