// Opening the index: the state directory, the database file, the schema and
// the migrations, and the settings of the connection. A database of another
// program is refused before anything is written into it.
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "store/internal.h"

namespace orvex::store {

namespace {

// A connection's usual page cache, in KiB: it changes neither durability nor
// the file, and helps the unique-fingerprint index on large imports.
constexpr int64_t kPageCacheKiB = 64 << 10;

// A transaction that writes at least as many rows as the index holds (an
// import's batch) touches every page of the fingerprint index, which it
// doubles (85 bytes a row), and dirties the new rows' pages of the table and
// the other indexes (190 bytes a row): some 360 bytes for each row stored
// before. What the cache cannot hold SQLite writes out early and reads back.
constexpr int64_t kPageCacheBytesPerStoredRow = 400;

// Process-wide settings, which SQLite takes only before its first use. Memory
// statistics cost a lock per allocation and nothing here reads them.
// Statement journals keep SQLite's default size in memory (64 KiB): when a
// larger one moves to a temporary file, SQLite writes what it held in one
// piece, and a piece past 128 KiB failed as a full disk.
void configureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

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

// "index.db.rebuild-": the start of a replacement's name for the index at path.
std::string replacementPrefix(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1)) + ".rebuild-";
}

// The schema, the migrations and the connection's settings; on failure the
// connection is closed.
Status prepare(DB& db) {
  auto applied = db.Exec(kSchemaScript);
  if (!applied) {
    (void)db.Close();
    return FailWrap(applied.error(), "apply schema");
  }
  auto migrated = migrate(db);
  if (migrated)
    migrated = remadeIndexes(db);
  if (!migrated) {
    (void)db.Close();
    return std::unexpected(migrated.error());
  }
  auto set = db.SizePageCacheFor(0);
  if (!set) {
    (void)db.Close();
    return FailWrap(set.error(), "configure connection");
  }
  return {};
}

}  // namespace

Status DB::SizePageCacheFor(int64_t stored) {
  const int64_t kib =
      std::clamp(stored * kPageCacheBytesPerStoredRow / 1024, kPageCacheKiB, kMaxPageCacheKiB);
  return Exec(fmt::format("PRAGMA cache_size = -{}", kib));
}

Result<DB> Open(std::string_view path) {
  configureLibrary();
  auto made = mkdirAll(parentDir(path));
  if (!made)
    return FailWrap(made.error(), "create state dir");

  const std::string file(path);
  // SQLite would create the file 0644 less the umask, and its journals take
  // the file's mode: an index of someone's finances is theirs alone to read.
  // An existing file keeps its mode; where creating fails, SQLite says why.
  const UniqueFd created(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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
  // Another program's database is refused before the schema touches it.
  auto ours = checkOwnTables(db, path);
  if (!ours) {
    (void)db.Close();
    return std::unexpected(ours.error());
  }
  auto prepared = prepare(db);
  if (!prepared)
    return std::unexpected(prepared.error());
  return db;
}

Result<std::optional<DB>> OpenReadOnly(std::string_view path) {
  configureLibrary();
  const std::string file(path);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return std::optional<DB>();
    return FailWrap(OSError("stat", file, errno), fmt::format("open index {}", path));
  }
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    Error err{handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"};
    sqlite3_close(handle);
    return FailWrap(err, fmt::format("open index {}", path));
  }
  return std::optional<DB>(DB(handle));
}

Result<DB> OpenCopy(std::string_view path) {
  configureLibrary();
  const std::string file(path);
  const auto failed = [&](const Error& err) {
    return FailWrap(err, fmt::format("copy index {}", path));
  };
  std::optional<DB> source;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    // Read and write, though nothing is written: a journal a killed command
    // left is rolled back by the first read, as at any opening. SQLite opens
    // a file this user may not write for reading only.
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      Error err{handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"};
      sqlite3_close(handle);
      return FailWrap(err, fmt::format("open index {}", path));
    }
    source.emplace(handle);
    // Another program's database is refused before anything is copied.
    if (auto ours = checkOwnTables(*source, path); !ours) {
      if (sqlite3_extended_errcode(handle) == SQLITE_READONLY_ROLLBACK) {
        return Failf(
            "{} was left mid-write by a command that was killed, and only its owner can put it "
            "right: run orvex import as the user who may write it",
            path);
      }
      return std::unexpected(ours.error());
    }
  } else if (errno != ENOENT) {
    return FailWrap(OSError("stat", file, errno), fmt::format("open index {}", path));
  }
  // An empty name is a private file SQLite removes as it makes it (it is
  // unlinked at once, so a kill leaves nothing behind): the copy takes what
  // the page cache cannot hold there, not in memory.
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2("", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Error err{handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"};
    sqlite3_close(handle);
    return failed(err);
  }
  DB db(handle);
  if (source) {
    sqlite3_backup* backup = sqlite3_backup_init(handle, "main", rawHandle(*source), "main");
    int rc = backup == nullptr ? sqlite3_errcode(handle) : sqlite3_backup_step(backup, -1);
    if (backup != nullptr)
      sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      Error err{sqlite3_errmsg(handle)};
      (void)db.Close();
      return failed(err);
    }
    if (auto closed = source->Close(); !closed)
      return failed(closed.error());
  }
  auto prepared = prepare(db);
  if (!prepared)
    return std::unexpected(prepared.error());
  return db;
}

Result<std::string> CreateReplacement(std::string_view path) {
  auto made = CreateTempFile(parentDir(path), replacementPrefix(path));
  if (!made)
    return std::unexpected(made.error());
  return std::move(made->Path);
}

Result<ExclusiveLock> DB::LockExclusive() {
  auto locked = Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
  if (!locked) {
    (void)Exec("PRAGMA locking_mode = NORMAL");
    return FailWrap(locked.error(), "lock index");
  }
  // Only a holder of this lock builds a replacement, so any there now is
  // a dead one's.
  const char* file = sqlite3_db_filename(db_, "main");
  if (file != nullptr && *file != '\0') {
    const std::string dir = parentDir(file);
    const std::string prefix = replacementPrefix(file);
    if (auto entries = ListDir(dir)) {
      for (const DirEntry& e : *entries) {
        if (!e.IsDir && IsTempName(e.Name, prefix, {"-journal", "-wal", "-shm"}))
          (void)::unlink(JoinPath({dir, e.Name}).c_str());
      }
    }
  }
  return ExclusiveLock(db_);
}

ForeignKeysOff DB::UncheckForeignKeys() {
  // Fails only where it cannot matter: the keys stay checked.
  (void)Exec("PRAGMA foreign_keys = OFF");
  return ForeignKeysOff(db_);
}

ForeignKeysOff::~ForeignKeysOff() {
  if (db_ != nullptr)
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
}

ExclusiveLock::~ExclusiveLock() {
  if (db_ == nullptr)
    return;
  // In normal mode SQLite drops the lock at the next access of the file; the
  // read makes that happen now rather than at the next command.
  sqlite3_exec(db_, "PRAGMA locking_mode = NORMAL; SELECT 1 FROM sqlite_master LIMIT 1", nullptr,
               nullptr, nullptr);
}

}  // namespace orvex::store
