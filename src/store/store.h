// The SQLite index: accounts, statement files and transactions. A small RAII
// layer over the C API (database, prepared statement, transaction guard);
// every failure is a Result. The index is derived data except for the manual
// overrides, which live only here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
  // true: a row is ready; false: done. Fails with SQLite's message (or the
  // first failed Bind's).
  [[nodiscard]] Result<bool> Step();
  // Steps through the rows, calling fn() while each is current; a fn that
  // returns bool stops the reading by returning false. Fails as Step.
  template <class F>
  [[nodiscard]] Status Each(F&& fn) {
    for (;;) {
      auto row = Step();
      if (!row)
        return std::unexpected(row.error());
      if (!*row)
        return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        fn();
      } else if (!fn()) {
        return {};
      }
    }
  }
  // Runs a statement that returns no rows, then resets it (also on failure),
  // so that a cached statement can be run again at once. Fails as Step.
  [[nodiscard]] Status Exec();
  // Makes the statement runnable again and drops its bindings.
  void Reset();
  void Finalize();
  bool Valid() const { return stmt_ != nullptr; }

  // Columns of the current row, 0-based like SQLite. A NULL text is empty;
  // a text is valid until the next Step, Reset or Finalize.
  int64_t Int(int col) const;
  std::string_view Text(int col) const;
  bool IsNull(int col) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bindRc_ = 0;
};

// A rule's verdict on one stored row, written by ApplyRuleResults.
struct RuleAssignment {
  int64_t ID = 0;
  std::string Tag;
  bool Transfer = false;
};

// What a failure says when another process holds the index (SQLite's busy
// or locked): its message ends with kBusyNote.
inline constexpr std::string_view kBusyNote = " (the index is in use by another orvex command)";
bool IsBusy(const Error& err);

// A recorded statement file.
struct RecordedFile {
  int64_t ID = 0;
  std::string AccountSlug;
  std::string Path;  // relative to the data root
  std::string SHA;
  int64_t Rows = 0;  // the transactions stored from it, when asked for
};

// A row's manual work together with what finds the row again in an index
// built anew from the statements.
struct Override {
  std::string AccountSlug;
  int MinorDigits = 2;
  std::string Date;
  int64_t AmountMinor = 0;
  std::string Description;
  std::string Fingerprint;
  std::string SourcePath;  // relative to the data root
  std::string SourceSHA;   // the checksum of that file's contents
  std::optional<int64_t> Position;
  std::string ManualTag;  // empty: none
  std::optional<bool> ManualTransfer;
};

// How OverrideMatcher looks for an override's row.
enum class MatchKey {
  Fingerprint,      // the account slug and the fingerprint
  FilePosition,     // the statement path, the position and the date
  ContentPosition,  // the statement's checksum, the position and the date
};

// A row's place in the listing's order: its date, then its id.
struct ListingKey {
  std::string Date;
  int64_t ID = 0;
};

// Narrowing of Transactions; the zero value narrows nothing.
struct Filter {
  std::string AccountSlug;
  bool Untagged = false;
  std::string Month;
  // Inclusive YYYY-MM-DD bounds of the date; empty = open.
  std::string From;
  std::string To;
  std::string Search;
  int64_t Limit = 0;
  // Only rows whose effective tag (manual over rule) is this one; empty = any.
  std::string Tag;
  // Only rows of accounts in this currency; empty = any.
  std::string Currency;
  // Only transfers (true) or only the rows that are none (false), by the
  // effective mark; absent = both.
  std::optional<bool> Transfers;
  // Only money in (an amount of 0 or more, true) or only money out (below
  // 0, false), as the report splits a tag's rows; absent = both.
  std::optional<bool> MoneyIn;
  // Only rows with an id up to this one (absent = no narrowing).
  std::optional<int64_t> MaxID;
  // Oldest date first (lower id first on one date) instead of newest first.
  bool OldestFirst = false;
  // Only rows with an id above this one (absent = no narrowing).
  std::optional<int64_t> MinID;
  // Keyset paging: only the rows that come after this one in the order asked
  // for (this one included when AfterInclusive), so that a window deep in the
  // listing is read from the index without the rows before it.
  std::optional<ListingKey> After;
  bool AfterInclusive = false;
  // Rows that pass every other condition and are passed over before the
  // first one returned.
  int64_t Skip = 0;
};

// What storing one statement file starts from, inside an open transaction:
// enough for UndoFile to take the file out again. Read by ReadFileStart.
struct FileStart {
  int64_t AccountID = 0;
  std::string Path;
  int64_t LastID = 0;  // the highest transaction id before the file
  // The AUTOINCREMENT counters of transactions and source_files; nullopt: none yet.
  std::optional<int64_t> TransactionSeq;
  std::optional<int64_t> SourceFileSeq;
  // The file's record as it was; nullopt: the file was not recorded.
  std::optional<std::string> SHA;
  std::string ImportedAt;
};

// A statement file's record as the import finds it.
struct StoredFile {
  std::string SHA;
  bool Recorded = false;  // what the file states is recorded (model::Statement)
};

// The stored rows that point to one statement file.
struct FileRows {
  int64_t FileID = 0;
  int64_t Count = 0;
  int64_t Sum = 0;
  std::string FirstDate, LastDate;
};

// An account's Balance and Count.
struct AccountSums {
  int64_t Balance = 0;
  int64_t Count = 0;
};

// The rows of one account with one effective tag and transfer mark, summed:
// what a report over every date needs of them.
struct TagSums {
  int64_t AccountID = 0;
  std::string Tag;  // empty: untagged
  bool Transfer = false;
  int64_t Negative = 0;  // the sum of the amounts below zero
  int64_t Positive = 0;  // the sum of the others
  int64_t Count = 0;
};

class Tx;
class Savepoint;
class ExclusiveLock;
class ForeignKeysOff;

// The open index. Move-only; closes the database on destruction when Close
// was not called. Unless a function says otherwise, a failure carries
// SQLite's message, prefixed with what was being done, and changes nothing.
// The keys of the meta table, each a record derived from the rows that a
// trigger of the schema script drops when what it covers changes
// (docs/internals.md). The script names the same keys; the store's tests
// hold the two together.
namespace meta {
// The last full rule pass: the engine's digest and the last id it covered
// (importer). Dropped by any write of a rule result.
inline constexpr std::string_view kRulePass = "rule_pass";
// The kept sums per account and per account, tag and transfer mark, up to an
// id (sums.cpp). Dropped by a change of what they sum or a covered row's
// removal.
inline constexpr std::string_view kAccountSums = "account_sums";
inline constexpr std::string_view kTagSums = "tag_sums";
// The stamp of the search corpus file the index vouches for (corpus_file.cpp).
// Dropped when a covered row is changed or removed.
inline constexpr std::string_view kCorpusStamp = "corpus";
// Moved on by every change or removal of a row, so that a corpus read
// meanwhile is never stamped.
inline constexpr std::string_view kCorpusChanges = "corpus_changes";
inline constexpr std::string_view kAll[] = {kRulePass, kAccountSums, kTagSums, kCorpusStamp,
                                            kCorpusChanges};
}  // namespace meta

// The rows a connection stored since it last kept the sums (sums.cpp).
struct insertedRows;
struct insertedRowsDeleter {
  void operator()(insertedRows* rows) const;
};

// The most a connection's page cache grows to (DB::SizePageCacheFor).
inline constexpr int64_t kMaxPageCacheKiB = 256 << 10;

class DB {
 public:
  DB() = default;
  explicit DB(sqlite3* db) : db_(db) {}
  DB(DB&& other) noexcept;
  DB& operator=(DB&& other) noexcept;
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  // Finalizes the cached statements and closes the connection; fails with
  // SQLite's message while a statement of the caller is still alive (the
  // connection then closes when the last one goes). Closing twice is fine.
  [[nodiscard]] Status Close();

  // Takes SQLite's exclusive lock now and keeps it until the returned guard
  // ends (or the handle closes), so that a run writing file after file cannot
  // interleave with another process: the second one fails at once with
  // "lock index: " and SQLite's lock message. Holding it, removes the
  // replacements (CreateReplacement) that a killed builder left behind.
  [[nodiscard]] Result<ExclusiveLock> LockExclusive();
  // Foreign keys go unchecked until the guard ends and switches them on
  // again; SQLite takes the switch only where no transaction is open. For a
  // writer that stores only ids it has just read or made: a many-row INSERT
  // whose keys are checked keeps a statement journal (insertSQL).
  [[nodiscard]] ForeignKeysOff UncheckForeignKeys();

  // A statement the caller owns; it must go before the DB closes. Fails with
  // SQLite's message alone.
  [[nodiscard]] Result<Stmt> Prepare(std::string_view sql);
  // Runs a script of one or more statements, stopping at the first failure
  // (the statements before it stay run). Fails with SQLite's message alone.
  [[nodiscard]] Status Exec(std::string_view sql);
  // Begins an SQL transaction that rolls back unless committed. Cached
  // statements (InsertTransaction's) run inside it like any other. The guard
  // holds the connection, not the DB; it must go before the DB closes. Fails
  // with SQLite's message alone (e.g. inside an open transaction).
  [[nodiscard]] Result<Tx> Begin();
  // Opens a savepoint inside the current transaction (or a transaction of
  // its own when none is open). Owned and failing like Begin's guard.
  [[nodiscard]] Result<Savepoint> Mark();
  // Sizes the page cache for a transaction about to write at least as many
  // rows as the index holds (`stored`): large enough for the fingerprint
  // index and the pages such a transaction dirties, within the connection's
  // usual size and kMaxPageCacheKiB; stored = 0 gives the usual size back.
  // Pages are taken only as they are read, so a small write into a large
  // index stays small.
  [[nodiscard]] Status SizePageCacheFor(int64_t stored);
  // Whether a transaction is open: false also once SQLite has rolled a failed
  // one back by itself, which it may do on a full disk or an I/O error.
  bool InTransaction() const;
  // The rows changed by the last INSERT, UPDATE or DELETE.
  int64_t Changes() const;

  // Accounts and source files.
  // The id of the account with this slug. A new slug adds a row; an existing
  // row keeps its id and takes the name, currency and minor digits given
  // (and is not written at all when it holds them already). Fails with
  // "upsert account <slug>: ..." or "read account id <slug>: ...".
  [[nodiscard]] Result<int64_t> UpsertAccount(const model::Account& account);
  // Every account, by slug. Fails with "list accounts: ..." when the query
  // cannot be prepared, with SQLite's message alone when reading fails.
  [[nodiscard]] Result<std::vector<model::Account>> Accounts();
  // The id of the account's file at path (relative to the data root). A new
  // path adds a row; an existing row keeps its id and takes the sha and the
  // time given. Fails with "record source file <path>: ..." or "read source
  // file id <path>: ...".
  [[nodiscard]] Result<int64_t> SourceFile(int64_t accountID, std::string_view path,
                                           std::string_view sha, std::string_view importedAt);
  // Every recorded file by id; with rows, each with the number of rows
  // stored from it (one pass over the transactions). Fails with "read
  // source files: " and SQLite's message.
  [[nodiscard]] Result<std::vector<RecordedFile>> StoredFiles(bool rows);

  // The file's record, or nullopt when it was never recorded. Fails with
  // SQLite's message alone.
  [[nodiscard]] Result<std::optional<StoredFile>> SourceFileState(int64_t accountID,
                                                                  std::string_view path);
  // Records what the file with this id holds and states (all but the ids
  // and the path of stmt). Fails with "record statement <path>: ...".
  [[nodiscard]] Status RecordStatement(int64_t fileID, const model::Statement& stmt);
  // Every statement file, by account id and path. Fails with "list
  // statements: ...".
  [[nodiscard]] Result<std::vector<model::Statement>> Statements();
  // The stored rows of each of these files that has any, by file id. Reads
  // every row once; fails with "count rows of files: ...".
  [[nodiscard]] Result<std::vector<FileRows>> RowsOfFiles(std::span<const int64_t> fileIDs);

  // The sum of the account's amounts dated after date. Fails like Balance.
  [[nodiscard]] Result<int64_t> SumAfter(int64_t accountID, std::string_view date);

  // A savepoint around each file of a batch would make SQLite copy every page
  // the file changes, which is nearly every page of the fingerprint index on
  // a large one; these two undo a file by hand instead. ReadFileStart reads where
  // the file starts from (one prepared statement, reused); UndoFile removes
  // the rows stored since and puts the file's record and the counters back,
  // as a rollback to that point would. Both fail with SQLite's message,
  // prefixed "read file start <path>: " and "undo file <path>: ".
  [[nodiscard]] Result<FileStart> ReadFileStart(int64_t accountID, std::string_view path);
  [[nodiscard]] Status UndoFile(const FileStart& start);

  // Facts about the index as a whole, by key (store::meta): the value, or
  // nullopt when none is recorded. Fail with "read meta <key>: ..." and "write meta
  // <key>: ...".
  [[nodiscard]] Result<std::optional<std::string>> Meta(std::string_view key);
  [[nodiscard]] Status SetMeta(std::string_view key, std::string_view value);

  // Transactions. InsertTransaction reuses one prepared statement per DB.
  // true when the row was added; false when the account has its fingerprint
  // already (that row stays as it was). The manual fields are not written.
  // Fails with "insert transaction: ...".
  [[nodiscard]] Result<bool> InsertTransaction(const model::Transaction& txn);
  // Inserts the rows in order, kInsertChunk of them per statement (one
  // statement per row costs SQLite a fifth of the work of an import), and
  // returns how many were new; the others were stored already. Fails like
  // InsertTransaction; the rows before the failing statement stay inserted,
  // so callers run it inside a transaction or savepoint.
  static constexpr std::size_t kInsertChunk = 64;
  [[nodiscard]] Result<int64_t> InsertTransactions(std::span<const model::Transaction> txns);
  // The rows that pass the filter, newest date first (ties: higher id first),
  // joined with their account and file path; SourceFileID is left 0. Fails
  // with "query transactions: ..." when the query cannot be prepared, with
  // SQLite's message alone when reading fails.
  [[nodiscard]] Result<std::vector<model::Transaction>> Transactions(const Filter& filter);
  // How many rows Transactions would return for the filter (Limit and Skip
  // apply), without filling any row: from an index where one serves, from
  // the descriptions alone for a search. Fails like Transactions.
  [[nodiscard]] Result<int64_t> CountTransactions(const Filter& filter);
  // The ids of the rows that pass the filter, in the listing's order (Limit,
  // Skip and After do not apply), from one pass over the rows in the order
  // they were stored: for a search, which reads every description anyway,
  // so that its count and every window of it need no second pass. Fails
  // like Transactions.
  [[nodiscard]] Result<std::vector<int64_t>> TransactionIDs(const Filter& filter);
  // The rows with these ids, in this order, as Transactions gives them; an
  // id that matches no row is left out. Fails like Transactions.
  [[nodiscard]] Result<std::vector<model::Transaction>> TransactionsByID(
      std::span<const int64_t> ids);
  // The highest transaction id stored, 0 when there is none. Fails with
  // "read last transaction id: ...".
  [[nodiscard]] Result<int64_t> LastTransactionID();
  // The rows of Transactions, streamed: fn(const model::Transaction&) is called
  // for each row in order with one reused record (valid only during the call);
  // returning false stops the reading. For callers that need not hold every
  // row at once (re-tagging a million rows). Fails as Transactions.
  template <class F>
  [[nodiscard]] Status EachTransaction(const Filter& filter, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachTransaction(filter, const_cast<void*>(static_cast<const void*>(&fn)),
                           [](void* ctx, const model::Transaction& txn) -> bool {
                             return (*static_cast<Fn*>(ctx))(txn);
                           });
  }

  // What the rules look at of every row with an id up to upToID (every row
  // when absent), in the order the rows were stored, which reads the table
  // straight through: ID, AccountSlug, Description, Counterparty, Type,
  // RuleTag and RuleTransfer are set, the other fields are left empty. Called
  // and failing like EachTransaction.
  template <class F>
  [[nodiscard]] Status EachRuleInput(std::optional<int64_t> upToID, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachRuleInput(upToID, const_cast<void*>(static_cast<const void*>(&fn)),
                         [](void* ctx, const model::Transaction& txn) -> bool {
                           return (*static_cast<Fn*>(ctx))(txn);
                         });
  }

  // What learning rules from tags looks at of every row, in the order the
  // rows were stored: EachRuleInput's fields and ManualTag. Called and
  // failing like EachTransaction.
  template <class F>
  [[nodiscard]] Status EachTagInput(F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachTagInput(const_cast<void*>(static_cast<const void*>(&fn)),
                        [](void* ctx, const model::Transaction& txn) -> bool {
                          return (*static_cast<Fn*>(ctx))(txn);
                        });
  }

  // What a journal sums of every row dated up to to (every row when empty),
  // oldest first as the listing orders them: ID, AccountID, AccountSlug,
  // Currency, MinorDigits, Date, AmountMinor, BalanceMinor, RuleTag,
  // ManualTag, RuleTransfer and ManualTransfer are set, the texts are left
  // empty. Called and failing like EachTransaction.
  template <class F>
  [[nodiscard]] Status EachSumInput(std::string_view to, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachSumInput(to, const_cast<void*>(static_cast<const void*>(&fn)),
                        [](void* ctx, const model::Transaction& txn) -> bool {
                          return (*static_cast<Fn*>(ctx))(txn);
                        });
  }

  // The account, date and amount of every row whose amount is one of these,
  // read from an index that holds them, in no particular order: ID,
  // AccountID, Date and AmountMinor are set, the other fields are left
  // empty. For looking for rows by amount, which no index orders; where
  // SQLite cannot take the amounts as a JSON list, fn sees every row. Called
  // and failing like EachTransaction.
  template <class F>
  [[nodiscard]] Status EachAmount(std::span<const int64_t> amounts, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachAmount(amounts, const_cast<void*>(static_cast<const void*>(&fn)),
                      [](void* ctx, const model::Transaction& txn) -> bool {
                        return (*static_cast<Fn*>(ctx))(txn);
                      });
  }

  // The same four, Description and Counterparty of every row whose
  // effective transfer mark is set, by date and id, from the index of those
  // rows alone.
  template <class F>
  [[nodiscard]] Status EachMarkedRow(F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachMarkedRow(const_cast<void*>(static_cast<const void*>(&fn)),
                         [](void* ctx, const model::Transaction& txn) -> bool {
                           return (*static_cast<Fn*>(ctx))(txn);
                         });
  }

  // What a report sums of the rows with these ids whose date lies within
  // [from, to] (an empty bound is open), in this order, all read in one
  // snapshot: ID, AccountID, Currency, MinorDigits, Date, AmountMinor,
  // RuleTag, ManualTag, RuleTransfer and ManualTransfer are set, the other
  // fields are left empty; an id that matches no row is left out. For the
  // report of a search's rows, which then reads those alone instead of
  // every row. Called and failing like EachTransaction.
  template <class F>
  [[nodiscard]] Status EachSumInputByID(std::span<const int64_t> ids, std::string_view from,
                                        std::string_view to, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    return eachSumInputByID(ids, from, to, const_cast<void*>(static_cast<const void*>(&fn)),
                            [](void* ctx, const model::Transaction& txn) -> bool {
                              return (*static_cast<Fn*>(ctx))(txn);
                            });
  }

  // Overrides, rule results, sums. An unknown id changes nothing and is no
  // failure; failures carry SQLite's message alone.
  // An empty tag clears the manual tag.
  [[nodiscard]] Status SetManualTag(int64_t id, std::string_view tag);
  // nullopt clears the manual transfer flag.
  [[nodiscard]] Status SetManualTransfer(int64_t id, std::optional<bool> transfer);
  // Clears both manual fields.
  [[nodiscard]] Status ClearOverrides(int64_t id);
  // Sets the manual tag of every row of ids, in one transaction (all or
  // none), keeping the kept sums true; the number of rows changed.
  [[nodiscard]] Result<int64_t> SetManualTags(std::span<const int64_t> ids, std::string_view tag);
  // Every effective tag that some row carries, sorted, from the kept sums
  // when they are kept. Fails with "read tags: ...".
  [[nodiscard]] Result<std::vector<std::string>> Tags();
  // Every row with a manual tag or a manual transfer mark, by account slug,
  // date and id. Fails with "read overrides: ...".
  [[nodiscard]] Result<std::vector<Override>> Overrides();
  // Writes every assignment in a transaction of its own (so none may be
  // open), all or nothing; fails with "apply rules to txn <id>: ..." for the
  // first that fails.
  [[nodiscard]] Status ApplyRuleResults(const std::vector<RuleAssignment>& assignments);
  // The sum of the account's amounts in minor units, and its number of rows;
  // 0 for an account without rows or an unknown id. A sum beyond 64 bits
  // fails with "total of SLUG exceeds the representable range".
  [[nodiscard]] Result<int64_t> Balance(int64_t accountID);
  [[nodiscard]] Result<int64_t> Count(int64_t accountID);
  // Both in one pass over the account's index entries.
  [[nodiscard]] Result<AccountSums> Sums(int64_t accountID);

  // Kept sums. Rows are only ever added, each with a higher id than any
  // before it, so a sum written up to some id stays true for those rows and
  // the rest are read on top; a trigger drops the tag sums whenever any
  // build changes a tag or a transfer mark. The override writes above keep
  // them true themselves.
  // The Sums of every account with rows, by id: from the kept record and
  // the rows stored after it, else from each account's index entries. Fails
  // like Sums, for the first account by slug whose balance leaves 64 bits.
  [[nodiscard]] Result<std::map<int64_t, AccountSums>> AllSums();
  // Every row summed by account, effective tag and transfer mark, in that
  // order: from the kept record and the rows stored after it, else from all
  // rows. nullopt when a sum would leave 64 bits (the caller sums the rows
  // itself then, to say where). Fails with SQLite's message.
  [[nodiscard]] Result<std::optional<std::vector<TagSums>>> AllTagSums();
  // Brings both records up to the last row, reading only the rows stored
  // after each (every row for one that is missing); writes nothing when they
  // are up to date. Fails with "keep sums: ..." and writes nothing then.
  [[nodiscard]] Status RefreshSums();

 private:
  friend sqlite3* rawHandle(const DB& db);

  [[nodiscard]] Status eachTransaction(const Filter& filter, void* ctx,
                                       bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachRuleInput(std::optional<int64_t> upToID, void* ctx,
                                     bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachTagInput(void* ctx, bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachSumInput(std::string_view to, void* ctx,
                                    bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachAmount(std::span<const int64_t> amounts, void* ctx,
                                  bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachMarkedRow(void* ctx, bool (*fn)(void*, const model::Transaction&));
  [[nodiscard]] Status eachSumInputByID(std::span<const int64_t> ids, std::string_view from,
                                        std::string_view to, void* ctx,
                                        bool (*fn)(void*, const model::Transaction&));
  // The listing's statement for the filter, parameters bound; given columns
  // of the transactions table alone, it selects those, unordered.
  [[nodiscard]] Result<Stmt> listing(const Filter& filter, std::string_view columns);
  // An aggregate over one account's rows, stepped onto its one row.
  [[nodiscard]] Result<Stmt> aggregate(std::string_view sql, int64_t accountID);
  // err, or the range failure naming the account when err is SQLite's overflow.
  std::unexpected<Error> overflowed(const Error& err, int64_t accountID);
  // Runs an override's update; the kept tag sums follow the row's change.
  [[nodiscard]] Status writeOverride(int64_t id, Stmt& update);
  // CountTransactions from the kept sums: for no narrowing but the account
  // and the untagged state, and only while a record is kept (nullopt else).
  [[nodiscard]] Result<std::optional<int64_t>> keptCount(const Filter& filter);
  // Whether the kept sums say that the currency's rows are at most a
  // twentieth of all rows; false without a record.
  [[nodiscard]] Result<bool> fewInCurrency(std::string_view currency);

  // Starts watching the rows stored, before the first insert.
  void watchInserts();
  // Sums the rows of a statement that stored all it was given; gives the
  // tally up when it stored fewer (a row already there).
  void tally(std::span<const model::Transaction> txns);

  sqlite3* db_ = nullptr;
  std::unique_ptr<insertedRows, insertedRowsDeleter> inserted_;
  Stmt insert_;       // InsertTransaction's statement, prepared on first use
  Stmt insertChunk_;  // InsertTransactions' statement of kInsertChunk rows
  Stmt fileStart_;    // ReadFileStart's, prepared on first use
};

// The tag sums an OverrideMatcher keeps true across its writes (sums.cpp).
struct matchedSums;
struct matchedSumsDeleter {
  void operator()(matchedSums* sums) const;
};

// Finds the rows that overrides belong to and writes them, with statements
// prepared once. Holds db, which must outlive it.
class OverrideMatcher {
 public:
  explicit OverrideMatcher(DB& db) : db_(db) {}
  // The ids of at most two rows that match by key (two: the key is
  // ambiguous); a key whose fields the override lacks matches nothing. The
  // positional keys add an index on (file, position) on first use, which
  // Finish drops again. Fails with "match override: ...".
  [[nodiscard]] Result<std::vector<int64_t>> Find(const Override& o, MatchKey key);
  // Sets the row's manual fields to the override's. Fails with "apply
  // override to txn <id>: ...".
  [[nodiscard]] Status Apply(int64_t id, const Override& o);
  // Writes back the kept tag sums, which the writes keep true, and drops the
  // statements and the index the lookups made (inside the caller's
  // transaction, if one is open). Fails with "match override: ...".
  [[nodiscard]] Status Finish();

 private:
  // The row's part of the tag sums before its write, and the move from its
  // old group to its new one after it, so that a thousand carried tags cost
  // no pass over every row; writeSums puts the record back.
  [[nodiscard]] Status sumsBefore(int64_t id);
  [[nodiscard]] Status sumsAfter(int64_t id);
  [[nodiscard]] Status writeSums();

  DB& db_;
  Stmt find_[3];
  Stmt apply_;
  bool indexed_ = false;
  std::unique_ptr<matchedSums, matchedSumsDeleter> sums_;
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
  // Keeps the changes since the savepoint as part of the transaction. Fails
  // with SQLite's message, or "release: savepoint already finished".
  [[nodiscard]] Status Release();
  // Undoes the changes since the savepoint; the transaction stays open.
  void Rollback();

 private:
  sqlite3* db_;
};

// The exclusive lock of DB::LockExclusive; it must end before its DB
// closes. On destruction the connection goes back to normal locking and lets
// the lock go, so that other processes can use the index again while this
// handle stays open.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(sqlite3* db) : db_(db) {}
  ForeignKeysOff(ForeignKeysOff&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(ForeignKeysOff&&) = delete;
  ~ForeignKeysOff();

 private:
  sqlite3* db_;
};

class ExclusiveLock {
 public:
  explicit ExclusiveLock(sqlite3* db) : db_(db) {}
  ExclusiveLock(ExclusiveLock&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(ExclusiveLock&&) = delete;
  ~ExclusiveLock();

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
  // Fails with SQLite's message, or "commit: transaction already finished".
  [[nodiscard]] Status Commit();
  void Rollback();

 private:
  sqlite3* db_;
};

// Creates the state directory (mode 755) and the database when missing,
// applies the schema and the migrations. The caller owns the DB. Fails with
// "create state dir: ...", "open index <path>: ...", "apply schema: ...",
// "migrate (<sql>): ..." or "configure connection: ..."; nothing stays open.
[[nodiscard]] Result<DB> Open(std::string_view path);
// The index at path for reading only: nothing is created, migrated or
// written, so the file keeps its bytes and times; nullopt when there is no
// file. An index of an older layout opens as it is. Fails with "open index
// <path>: ...".
[[nodiscard]] Result<std::optional<DB>> OpenReadOnly(std::string_view path);
// A private copy of the index at path (an empty one when there is no file),
// migrated like Open's: what is written to it goes when it closes, and the
// file is never changed. The copy lives in a temporary file SQLite removes
// as it makes it, so it costs the page cache, not the index's size, of
// memory. Another program's database is refused as Open refuses it, and a
// journal a killed command left is rolled back first, as at any opening;
// where this user may not write the file, that fails with "<path> was left
// mid-write by a command that was killed, ...". Fails otherwise as Open,
// with "open index <path>: ..." or "copy index <path>: ...".
[[nodiscard]] Result<DB> OpenCopy(std::string_view path);

// A new empty file beside the index at path, for an index built to take its
// place (CreateTempFile: a fresh name, mode 0600); Open it, then rename it
// over path or remove it. What a killed builder left of such files goes at
// the next DB::LockExclusive of the index.
[[nodiscard]] Result<std::string> CreateReplacement(std::string_view path);

}  // namespace orvex::store
