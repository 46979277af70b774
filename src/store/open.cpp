// Opening the index: the state directory, the database file, the schema
// script (run on every opening) and the column additions that bring a file of
// an older layout up to date. The layout of a file is recognised only by the
// columns its transactions table has; there is no version number.
#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "store/store.h"

namespace orvex::store {

// Every statement is IF NOT EXISTS, so the script runs on new and old files
// alike; columns added later come from the migrations.
const std::string_view schemaScript =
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
    "\tUNIQUE(account_id, fingerprint)\n"
    ");\n"
    "\n"
    "CREATE INDEX IF NOT EXISTS idx_txn_date ON transactions(date);\n"
    "CREATE INDEX IF NOT EXISTS idx_txn_account ON transactions(account_id);\n";

const std::vector<std::string> migrations = {
    "ALTER TABLE transactions ADD COLUMN counterparty TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE transactions ADD COLUMN type TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE transactions ADD COLUMN balance_minor INTEGER",
};

namespace {

// Settings of this connection that change neither durability nor the file:
// the page cache in KiB (negative: a size, not a page count), which helps the
// unique-fingerprint index on large imports, and statement journals kept in
// memory, which a many-row INSERT would otherwise write to a temporary file.
constexpr std::string_view kConnection = "PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY";

// dir with its missing parents, each made with mode 0755 (before the umask).
Status mkdirAll(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {};
    return std::unexpected(OSError("mkdir", dir, ENOTDIR));
  }
  const std::size_t end = dir.find_last_not_of('/');
  if (end != std::string::npos) {
    const std::size_t slash = dir.find_last_of('/', end);
    if (slash != std::string::npos) {
      const std::size_t parentEnd = dir.find_last_not_of('/', slash);
      const std::string parent =
          parentEnd == std::string::npos ? std::string("/") : dir.substr(0, parentEnd + 1);
      auto made = mkdirAll(parent);
      if (!made)
        return made;
    }
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    const int err = errno;
    // Lost a race with someone creating it: fine as long as it is a directory.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return {};
    return std::unexpected(OSError("mkdir", dir, err));
  }
  return {};
}

std::string parentDir(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos)
    return ".";
  const std::size_t end = path.find_last_not_of('/', slash);
  if (end == std::string_view::npos)
    return "/";
  return std::string(path.substr(0, end + 1));
}

}  // namespace

Result<DB> Open(std::string_view path) {
  auto made = mkdirAll(parentDir(path));
  if (!made)
    return FailWrap(made.error(), "create state dir");

  const std::string file(path);
  sqlite3* handle = nullptr;
  // One thread uses the handle at a time, so SQLite's own locking of the
  // connection is not needed (the file locking stays).
  if (sqlite3_open_v2(file.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Error err{handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"};
    sqlite3_close(handle);
    return FailWrap(err, fmt::format("open index {}", path));
  }
  DB db(handle);

  auto applied = db.Exec(schemaScript);
  if (!applied) {
    (void)db.Close();
    return FailWrap(applied.error(), "apply schema");
  }
  auto migrated = migrate(db);
  if (!migrated) {
    (void)db.Close();
    return std::unexpected(migrated.error());
  }
  auto set = db.Exec(kConnection);
  if (!set) {
    (void)db.Close();
    return FailWrap(set.error(), "configure connection");
  }
  return db;
}

Result<std::vector<std::string>> columns(DB& db, std::string_view table) {
  auto stmt = db.Prepare("SELECT name FROM pragma_table_info(?)");
  if (!stmt)
    return FailWrap(stmt.error(), fmt::format("inspect {}", table));
  stmt->Bind(1, table);
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->Step();
    if (!row)
      return std::unexpected(row.error());
    if (!*row)
      break;
    names.emplace_back(stmt->Text(0));
  }
  return names;
}

std::string addedColumn(std::string_view statement) {
  constexpr std::string_view marker = "ADD COLUMN ";
  const std::size_t at = statement.find(marker);
  if (at == std::string_view::npos)
    return {};
  const std::string_view rest = statement.substr(at + marker.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

Status migrate(DB& db) {
  auto existing = columns(db, "transactions");
  if (!existing)
    return std::unexpected(existing.error());
  for (const std::string& statement : migrations) {
    if (std::ranges::find(*existing, addedColumn(statement)) != existing->end())
      continue;
    auto ran = db.Exec(statement);
    if (!ran)
      return FailWrap(ran.error(), fmt::format("migrate ({})", statement));
  }
  return {};
}

Status DB::LockExclusive() {
  auto locked = Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
  if (!locked) {
    (void)Exec("PRAGMA locking_mode = NORMAL");
    return FailWrap(locked.error(), "lock index");
  }
  return {};
}

}  // namespace orvex::store
