// The layout of the index: the schema script (run on every opening) and the
// column additions that bring a file of an older layout up to date. The
// layout of a file is recognised only by the columns its transactions table
// has; there is no version number.
#include <algorithm>
#include <string>

#include "base/quote.h"
#include "store/internal.h"

namespace orvex::store {

// Every statement is IF NOT EXISTS, so the script runs on new and old files
// alike; columns added later come from the migrations.
const std::string_view kSchemaScript =
    "PRAGMA foreign_keys = ON;\n"
    "\n"
    "CREATE TABLE IF NOT EXISTS accounts (\n"
    "\tid           INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\tslug         TEXT NOT NULL UNIQUE,\n"
    "\tname         TEXT NOT NULL,\n"
    "\tcurrency     TEXT NOT NULL,\n"
    "\tminor_digits INTEGER NOT NULL DEFAULT 2\n"
    ");\n"
    "\n"
    "CREATE TABLE IF NOT EXISTS source_files (\n"
    "\tid          INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\taccount_id  INTEGER NOT NULL REFERENCES accounts(id),\n"
    "\tpath        TEXT NOT NULL,\n"
    "\tsha256      TEXT NOT NULL,\n"
    "\timported_at TEXT NOT NULL,\n"
    // What the file's rows came to and what it states of itself; rows_count
    // is NULL for a file read by a build that did not record them.
    "\trows_count    INTEGER,\n"
    "\trows_sum      INTEGER,\n"
    "\tfirst_date    TEXT,\n"
    "\tlast_date     TEXT,\n"
    "\tstated_from   TEXT,\n"
    "\tstated_to     TEXT,\n"
    "\topening_minor INTEGER,\n"
    "\tclosing_minor INTEGER,\n"
    "\tUNIQUE(account_id, path)\n"
    ");\n"
    "\n"
    "CREATE TABLE IF NOT EXISTS transactions (\n"
    "\tid              INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\taccount_id      INTEGER NOT NULL REFERENCES accounts(id),\n"
    "\tsource_file_id  INTEGER NOT NULL REFERENCES source_files(id),\n"
    "\tfingerprint     TEXT NOT NULL,\n"
    "\tdate            TEXT NOT NULL,\n"
    "\tdescription     TEXT NOT NULL,\n"
    "\tamount_minor    INTEGER NOT NULL,\n"
    "\tcounterparty    TEXT NOT NULL DEFAULT '',\n"
    "\ttype            TEXT NOT NULL DEFAULT '',\n"
    "\tbalance_minor   INTEGER,\n"
    "\trule_tag        TEXT,\n"
    "\tmanual_tag      TEXT,\n"
    "\trule_transfer   INTEGER NOT NULL DEFAULT 0,\n"
    "\tmanual_transfer INTEGER,\n"
    "\tposition        INTEGER,\n"
    "\tUNIQUE(account_id, fingerprint)\n"
    ");\n"
    "\n"
    "CREATE INDEX IF NOT EXISTS idx_txn_date ON transactions(date);\n"
    "CREATE INDEX IF NOT EXISTS idx_txn_account ON transactions(account_id);\n"
    "\n"
    // The browser's: an account's rows paged in the listing's order and its
    // sum read from the index alone, and the untagged rows counted and paged
    // without reading the others.
    "CREATE INDEX IF NOT EXISTS idx_txn_account_date ON transactions(account_id, date, "
    "amount_minor);\n"
    "\n"
    // Facts about the index as a whole. A file without the table is of an
    // older layout; builds of that layout ignore it.
    "CREATE TABLE IF NOT EXISTS meta (\n"
    "\tkey   TEXT PRIMARY KEY,\n"
    "\tvalue TEXT NOT NULL\n"
    ");\n"
    "\n"
    // A record of the last full rule pass stops holding once any rule result
    // changes, by whatever build writes it.
    "CREATE TRIGGER IF NOT EXISTS rule_results_changed\n"
    "AFTER UPDATE OF rule_tag, rule_transfer ON transactions\n"
    "BEGIN DELETE FROM meta WHERE key = 'rule_pass'; END;\n"
    "\n"
    // The kept sums (sums.cpp) stop holding once what they sum changes, by
    // whatever build writes it.
    "CREATE TRIGGER IF NOT EXISTS tag_sums_changed\n"
    "AFTER UPDATE OF rule_tag, manual_tag, rule_transfer, manual_transfer, amount_minor, "
    "account_id, id ON transactions\n"
    "BEGIN DELETE FROM meta WHERE key = 'tag_sums'; END;\n"
    "CREATE TRIGGER IF NOT EXISTS account_sums_changed\n"
    "AFTER UPDATE OF amount_minor, account_id, id ON transactions\n"
    "BEGIN DELETE FROM meta WHERE key = 'account_sums'; END;\n"
    // A record's text starts with the last id it covers; rows after it (a
    // failed file taken out of its batch) are no part of it.
    "CREATE TRIGGER IF NOT EXISTS sums_rows_removed\n"
    "AFTER DELETE ON transactions\n"
    "BEGIN DELETE FROM meta WHERE key IN ('account_sums', 'tag_sums')\n"
    "\tAND OLD.id <= CAST(value AS INTEGER); END;\n"
    // The kept search corpus (corpus_file.cpp) holds what a search reads of
    // the rows up to the id its stamp starts with: the stamp goes when one of
    // them is deleted or changed. Every such change also moves corpus_changes
    // on (an upsert: a third of the cost of a replace, on every row a failed
    // file's undo deletes), so that a file read while one happened is never
    // stamped.
    "CREATE TRIGGER IF NOT EXISTS corpus_rows_removed\n"
    "AFTER DELETE ON transactions\n"
    "BEGIN INSERT INTO meta (key, value) VALUES ('corpus_changes', '1')\n"
    "\tON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1;\n"
    "\tDELETE FROM meta WHERE key = 'corpus' AND OLD.id <= CAST(value AS INTEGER); END;\n"
    "CREATE TRIGGER IF NOT EXISTS corpus_rows_changed\n"
    "AFTER UPDATE OF id, account_id, date, description ON transactions\n"
    "BEGIN INSERT INTO meta (key, value) VALUES ('corpus_changes', '1')\n"
    "\tON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1;\n"
    "\tDELETE FROM meta WHERE key = 'corpus'; END;\n";

// Without a function in its condition: a function could fail halfway
// through a many-row INSERT, so SQLite would keep a statement journal for
// every such INSERT, a copy of each page it touches (a tenth of a large
// import). Files made before hold the condition as COALESCE(NULLIF(...)).
const std::string_view kUntaggedIndex =
    "CREATE INDEX IF NOT EXISTS idx_txn_untagged ON transactions(date) "
    "WHERE (manual_tag IS NULL OR manual_tag = '') AND (rule_tag IS NULL OR rule_tag = '')";

// The rows marked as transfers, a few in a hundred, in the listing's order
// and with all pairing reads of them: it reads them without a pass over the
// others, and without their rows, which lie on most of the table's pages.
// Files made before hold it without the texts.
const std::string_view kTransferIndex =
    "CREATE INDEX IF NOT EXISTS idx_txn_transfer ON transactions(date, id, account_id, "
    "amount_minor, manual_transfer, rule_transfer, description, counterparty) "
    "WHERE manual_transfer = 1 OR (manual_transfer IS NULL AND rule_transfer = 1)";

namespace {

// The tables the schema script makes, read from the script itself.
std::vector<std::string_view> ownTables() {
  constexpr std::string_view kCreate = "CREATE TABLE IF NOT EXISTS ";
  std::vector<std::string_view> names;
  for (size_t at = kSchemaScript.find(kCreate); at != std::string_view::npos;
       at = kSchemaScript.find(kCreate, at)) {
    at += kCreate.size();
    names.push_back(kSchemaScript.substr(at, kSchemaScript.find(' ', at) - at));
  }
  return names;
}

constexpr Migration kMigrationList[] = {
    {"counterparty", "ALTER TABLE transactions ADD COLUMN counterparty TEXT NOT NULL DEFAULT ''"},
    {"type", "ALTER TABLE transactions ADD COLUMN type TEXT NOT NULL DEFAULT ''"},
    {"balance_minor", "ALTER TABLE transactions ADD COLUMN balance_minor INTEGER"},
    {"position", "ALTER TABLE transactions ADD COLUMN position INTEGER"},
    {"rows_count", "ALTER TABLE source_files ADD COLUMN rows_count INTEGER", "source_files"},
    {"rows_sum", "ALTER TABLE source_files ADD COLUMN rows_sum INTEGER", "source_files"},
    {"first_date", "ALTER TABLE source_files ADD COLUMN first_date TEXT", "source_files"},
    {"last_date", "ALTER TABLE source_files ADD COLUMN last_date TEXT", "source_files"},
    {"stated_from", "ALTER TABLE source_files ADD COLUMN stated_from TEXT", "source_files"},
    {"stated_to", "ALTER TABLE source_files ADD COLUMN stated_to TEXT", "source_files"},
    {"opening_minor", "ALTER TABLE source_files ADD COLUMN opening_minor INTEGER", "source_files"},
    {"closing_minor", "ALTER TABLE source_files ADD COLUMN closing_minor INTEGER", "source_files"},
};

}  // namespace

const std::span<const Migration> kMigrations = kMigrationList;

Result<std::vector<std::string>> columns(DB& db, std::string_view table) {
  auto stmt = db.Prepare("SELECT name FROM pragma_table_info(?)");
  if (!stmt)
    return FailWrap(stmt.error(), fmt::format("inspect {}", table));
  stmt->Bind(1, table);
  std::vector<std::string> names;
  auto read = stmt->Each([&] { names.emplace_back(stmt->Text(0)); });
  if (!read)
    return std::unexpected(read.error());
  return names;
}

Status checkOwnTables(DB& db, std::string_view path) {
  auto stmt = db.Prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
      "ESCAPE '\\' ORDER BY name");
  if (!stmt)
    return FailWrap(stmt.error(), "read index");
  std::vector<std::string> tables;
  auto read = stmt->Each([&] { tables.emplace_back(stmt->Text(0)); });
  if (!read)
    return FailWrap(read.error(), "read index");
  static const std::vector<std::string_view> kOwn = ownTables();
  const bool foreign = std::any_of(tables.begin(), tables.end(), [](const std::string& t) {
    return std::find(kOwn.begin(), kOwn.end(), t) == kOwn.end();
  });
  if (foreign)
    return Failf("{} is not an orvex index (it has tables {})", path, FormatList(tables));
  return {};
}

Status migrate(DB& db) {
  std::string_view table;
  std::vector<std::string> existing;
  for (const Migration& m : kMigrations) {
    if (m.table != table) {
      auto cols = columns(db, m.table);
      if (!cols)
        return std::unexpected(cols.error());
      existing = std::move(*cols);
      table = m.table;
    }
    if (std::ranges::find(existing, m.column) != existing.end())
      continue;
    auto ran = db.Exec(m.sql);
    if (!ran)
      return FailWrap(ran.error(), fmt::format("migrate ({})", m.sql));
  }
  return {};
}

namespace {

// Makes the index by create, or again where the file holds it by an older
// definition (stale tells), in one transaction, so that a crash leaves one
// of the two.
Status remadeIndex(DB& db, std::string_view name, std::string_view create,
                   bool (*stale)(std::string_view sql)) {
  auto stmt = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
  if (!stmt)
    return FailWrap(stmt.error(), fmt::format("inspect {}", name));
  stmt->Bind(1, name);
  std::string sql;
  auto read = stmt->Each([&] { sql.assign(stmt->Text(0)); });
  if (!read)
    return FailWrap(read.error(), fmt::format("inspect {}", name));
  std::string script(create);
  if (!sql.empty() && stale(sql))
    script = fmt::format("BEGIN; DROP INDEX {}; {}; COMMIT", name, create);
  auto ran = db.Exec(script);
  if (!ran) {
    if (db.InTransaction())
      (void)db.Exec("ROLLBACK");
    return FailWrap(ran.error(), fmt::format("migrate ({})", create));
  }
  return {};
}

}  // namespace

Status remadeIndexes(DB& db) {
  auto untagged = remadeIndex(db, "idx_txn_untagged", kUntaggedIndex, [](std::string_view sql) {
    return sql.find("NULLIF") != std::string_view::npos;
  });
  if (!untagged)
    return untagged;
  return remadeIndex(db, "idx_txn_transfer", kTransferIndex, [](std::string_view sql) {
    return sql.find("description") == std::string_view::npos;
  });
}

}  // namespace orvex::store
