// The RAII layer over the SQLite C API: the connection, prepared statements
// and the transaction and savepoint guards. Every failure becomes a Result
// carrying SQLite's own message, with the likely cause where SQLite's words
// leave it out; nothing here knows the schema.
#include <sqlite3.h>

#include <string>

#include "store/internal.h"

namespace orvex::store {

namespace {

// SQLite's message for rc, saying what it leaves to guess: that a lock is
// most likely another orvex command's, and which file is damaged.
Error describe(sqlite3* db, int rc, std::string message) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Error{message + std::string(kBusyNote)};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      if (const char* file = sqlite3_db_filename(db, "main"); file != nullptr && *file != '\0')
        return Error{fmt::format("{}: {}", file, message)};
      break;
    default:
      break;
  }
  return Error{std::move(message)};
}

}  // namespace

bool IsBusy(const Error& err) {
  return err.message.ends_with(kBusyNote);
}

namespace {

Error sqliteError(sqlite3* db) {
  return describe(db, sqlite3_errcode(db), sqlite3_errmsg(db));
}

Status execScript(sqlite3* db, const char* script) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, script, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error err = describe(db, rc, message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(err));
  }
  return {};
}

}  // namespace

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bindRc_(std::exchange(other.bindRc_, 0)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    Finalize();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bindRc_ = std::exchange(other.bindRc_, 0);
  }
  return *this;
}

Stmt::~Stmt() {
  Finalize();
}

void Stmt::Finalize() {
  if (stmt_ != nullptr)
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  bindRc_ = 0;
}

Stmt& Stmt::Bind(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (bindRc_ == SQLITE_OK)
    bindRc_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int index, std::string_view value) {
  // A null pointer would bind SQL NULL; an empty text must stay a text.
  const char* data = value.data() != nullptr ? value.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (bindRc_ == SQLITE_OK)
    bindRc_ = rc;
  return *this;
}

Stmt& Stmt::Bind(int index, std::optional<int64_t> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

Stmt& Stmt::BindNull(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (bindRc_ == SQLITE_OK)
    bindRc_ = rc;
  return *this;
}

Result<bool> Stmt::Step() {
  if (bindRc_ != SQLITE_OK)
    return Fail(sqlite3_errstr(bindRc_));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  return std::unexpected(sqliteError(db_));
}

Status Stmt::Exec() {
  auto stepped = Step();
  // Take the message before Reset, which may replace it.
  std::optional<Error> failure;
  if (!stepped)
    failure = std::move(stepped.error());
  Reset();
  if (failure)
    return std::unexpected(std::move(*failure));
  return {};
}

void Stmt::Reset() {
  if (stmt_ == nullptr)
    return;
  sqlite3_reset(stmt_);
  // Bound texts are not copied; drop them so that none outlives its owner.
  sqlite3_clear_bindings(stmt_);
  bindRc_ = SQLITE_OK;
}

int64_t Stmt::Int(int col) const {
  return sqlite3_column_int64(stmt_, col);
}

std::string_view Stmt::Text(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (text == nullptr)
    return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

bool Stmt::IsNull(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// ---- DB ----

DB::DB(DB&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      inserted_(std::move(other.inserted_)),
      insert_(std::move(other.insert_)),
      insertChunk_(std::move(other.insertChunk_)),
      fileStart_(std::move(other.fileStart_)) {}

DB& DB::operator=(DB&& other) noexcept {
  if (this != &other) {
    (void)Close();
    db_ = std::exchange(other.db_, nullptr);
    inserted_ = std::move(other.inserted_);
    insert_ = std::move(other.insert_);
    insertChunk_ = std::move(other.insertChunk_);
    fileStart_ = std::move(other.fileStart_);
  }
  return *this;
}

DB::~DB() {
  (void)Close();
}

Status DB::Close() {
  // Cached statements first: a connection with live statements cannot close.
  insert_.Finalize();
  insertChunk_.Finalize();
  fileStart_.Finalize();
  if (db_ == nullptr)
    return {};
  // The hooks point into the tally, which goes before a connection that
  // fails to close (and lives on) could call them.
  if (inserted_) {
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    inserted_.reset();
  }
  sqlite3* db = std::exchange(db_, nullptr);
  if (sqlite3_close(db) != SQLITE_OK) {
    Error err = sqliteError(db);
    // Statements someone still holds keep the connection alive until they go.
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  return {};
}

Result<Stmt> DB::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqliteError(db_));
  }
  return Stmt(db_, stmt);
}

Status DB::Exec(std::string_view sql) {
  return execScript(db_, std::string(sql).c_str());
}

Result<Tx> DB::Begin() {
  auto begun = Exec("BEGIN");
  if (!begun)
    return std::unexpected(begun.error());
  return Tx(db_);
}

Result<Savepoint> DB::Mark() {
  auto made = Exec("SAVEPOINT mark");
  if (!made)
    return std::unexpected(made.error());
  return Savepoint(db_);
}

bool DB::InTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

int64_t DB::Changes() const {
  return sqlite3_changes64(db_);
}

sqlite3* rawHandle(const DB& db) {
  return db.db_;
}

// ---- Savepoint, Tx ----

namespace {

// Ends a guard with sql; on failure the guard stays open.
Status finish(sqlite3*& db, const char* sql, const char* finished) {
  if (db == nullptr)
    return Fail(finished);
  auto done = execScript(db, sql);
  if (!done)
    return done;
  db = nullptr;
  return {};
}

// Undoes what the guard holds. Fails only when SQLite already rolled the whole
// transaction back by itself; nothing is left then.
void abandon(sqlite3*& db, const char* sql) {
  if (db == nullptr)
    return;
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  db = nullptr;
}

}  // namespace

Savepoint::~Savepoint() {
  Rollback();
}

Status Savepoint::Release() {
  return finish(db_, "RELEASE mark", "release: savepoint already finished");
}

void Savepoint::Rollback() {
  abandon(db_, "ROLLBACK TO mark; RELEASE mark");
}

Tx::~Tx() {
  Rollback();
}

Status Tx::Commit() {
  return finish(db_, "COMMIT", "commit: transaction already finished");
}

void Tx::Rollback() {
  abandon(db_, "ROLLBACK");
}

}  // namespace orvex::store
