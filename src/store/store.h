// The SQLite index: accounts, statement files and transactions. A small RAII
// layer over the C API (database, prepared statement, transaction guard);
// every failure is a Result. The index is derived data except for the manual
// overrides, which live only here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/model.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvex::store {

// A prepared statement; finalized on destruction.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binding, 1-based like SQLite. Texts are not copied: they must stay alive
  // until the statement is stepped and reset. The first failure of a Bind
  // call is reported by the next Step or Exec.
  Stmt& Bind(int index, int64_t value);
  Stmt& Bind(int index, std::string_view value);
  Stmt& Bind(int index, std::optional<int64_t> value);
  Stmt& BindNull(int index);
  // true: a row is ready; false: done.
  [[nodiscard]] Result<bool> Step();
  // Runs a statement that returns no rows, then resets it (also on failure),
  // so that a cached statement can be run again at once.
  [[nodiscard]] Status Exec();
  // Makes the statement runnable again and drops its bindings.
  void Reset();
  void Finalize();
  bool Valid() const { return stmt_ != nullptr; }

  // Columns of the current row, 0-based like SQLite. A NULL text is empty.
  int64_t Int(int col) const;
  std::string_view Text(int col) const;
  bool IsNull(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = 0;
};

struct RuleAssignment {
  int64_t ID = 0;
  std::string Tag;
  bool Transfer = false;
};

// Narrowing of Transactions; the zero value narrows nothing.
struct Filter {
  std::string AccountSlug;
  bool Untagged = false;
  std::string Month;
  std::string Search;
  int64_t Limit = 0;
  // Only rows with an id up to this one (absent = no narrowing).
  std::optional<int64_t> MaxID;
};

class Tx;
class Savepoint;

// The open index. Move-only; closes the database on destruction when Close
// was not called.
class DB {
 public:
  DB() = default;
  explicit DB(sqlite3* db) : db_(db) {}
  DB(DB&& other) noexcept;
  DB& operator=(DB&& other) noexcept;
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  [[nodiscard]] Status Close();

  // Takes SQLite's exclusive lock now and keeps it until the handle closes,
  // so that a command writing file after file cannot interleave with another
  // process: the second one fails at once with SQLite's lock message.
  [[nodiscard]] Status LockExclusive();

  [[nodiscard]] Result<Stmt> Prepare(std::string_view sql);
  // Runs a script of one or more statements.
  [[nodiscard]] Status Exec(std::string_view sql);
  // Begins an SQL transaction that rolls back unless committed. Cached
  // statements (InsertTransaction's) run inside it like any other.
  [[nodiscard]] Result<Tx> Begin();
  // Opens a savepoint inside the current transaction (or a transaction of
  // its own when none is open).
  [[nodiscard]] Result<Savepoint> Mark();
  // Whether a transaction is open: false also once SQLite has rolled a failed
  // one back by itself, which it may do on a full disk or an I/O error.
  bool InTransaction() const;
  int64_t Changes() const;
  std::string ErrorText() const;

  // Accounts and source files.
  [[nodiscard]] Result<int64_t> UpsertAccount(const model::Account& account);
  [[nodiscard]] Result<std::vector<model::Account>> Accounts();
  [[nodiscard]] Result<int64_t> SourceFile(int64_t accountID, std::string_view path,
                                           std::string_view sha, std::string_view importedAt);
  struct SHA {
    std::string Sum;
    bool Found = false;
  };
  [[nodiscard]] Result<SHA> SourceFileSHA(int64_t accountID, std::string_view path);

  // Transactions. InsertTransaction reuses one prepared statement per DB.
  [[nodiscard]] Result<bool> InsertTransaction(const model::Transaction& txn);
  // Inserts the rows in order, kInsertChunk of them per statement (one
  // statement per row costs SQLite a fifth of the work of an import), and
  // returns how many were new; the others were stored already.
  static constexpr std::size_t kInsertChunk = 64;
  [[nodiscard]] Result<int64_t> InsertTransactions(std::span<const model::Transaction> txns);
  [[nodiscard]] Result<std::vector<model::Transaction>> Transactions(const Filter& filter);
  // The highest transaction id stored, 0 when there is none.
  [[nodiscard]] Result<int64_t> LastTransactionID();
  // The rows of Transactions, streamed: fn(const model::Transaction&) is called
  // for each row in order with one reused record (valid only during the call);
  // returning false stops the reading. For callers that need not hold every
  // row at once (re-tagging a million rows).
  template <class F>
  [[nodiscard]] Status EachTransaction(const Filter& filter, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachTransaction(filter, const_cast<void*>(static_cast<const void*>(&fn)),
                           [](void* ctx, const model::Transaction& txn) -> bool {
                             return (*static_cast<Fn*>(ctx))(txn);
                           });
  }

  // Overrides, rule results, sums.
  [[nodiscard]] Status SetManualTag(int64_t id, std::string_view tag);
  [[nodiscard]] Status SetManualTransfer(int64_t id, std::optional<bool> transfer);
  [[nodiscard]] Status ClearOverrides(int64_t id);
  [[nodiscard]] Status ApplyRuleResults(const std::vector<RuleAssignment>& assignments);
  [[nodiscard]] Result<int64_t> Balance(int64_t accountID);
  [[nodiscard]] Result<int64_t> Count(int64_t accountID);

  sqlite3* raw() const { return db_; }

 private:
  [[nodiscard]] Status eachTransaction(const Filter& filter, void* ctx,
                                       bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Result<int64_t> sum(std::string_view sql, int64_t accountID);

  sqlite3* db_ = nullptr;
  Stmt insert_;       // InsertTransaction's statement, prepared on first use
  Stmt insertChunk_;  // InsertTransactions' statement of kInsertChunk rows
};

// A savepoint: a part of a transaction that can be undone alone. Undone and
// released on destruction unless Release succeeded.
class Savepoint {
 public:
  explicit Savepoint(sqlite3* db) : db_(db) {}
  Savepoint(Savepoint&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();
  // Keeps the changes since the savepoint as part of the transaction.
  [[nodiscard]] Status Release();
  // Undoes the changes since the savepoint; the transaction stays open.
  void Rollback();

 private:
  sqlite3* db_;
};

// An SQL transaction; rolls back on destruction unless Commit succeeded.
// Holds the connection itself, so moving the DB does not invalidate it.
class Tx {
 public:
  explicit Tx(sqlite3* db) : db_(db) {}
  Tx(Tx&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  Tx& operator=(Tx&&) = delete;
  ~Tx();
  // On failure the transaction stays open and is rolled back on destruction.
  [[nodiscard]] Status Commit();
  void Rollback();

 private:
  sqlite3* db_;
};

// Creates the state directory (mode 755) and the database when missing,
// applies the schema and the migrations.
[[nodiscard]] Result<DB> Open(std::string_view path);

// Inside the package, exposed for tests.
[[nodiscard]] Status migrate(DB& db);
// The column names of a table, in table order.
[[nodiscard]] Result<std::vector<std::string>> columns(DB& db, std::string_view table);
std::string addedColumn(std::string_view statement);
extern const std::vector<std::string> migrations;
extern const std::string_view schemaScript;

}  // namespace orvex::store
