// The accounts and source_files tables: both rows are upserted on their
// identity (the slug; the account and relative path), so their ids never
// change once created and the rows that point to them stay attached.
#include "store/store.h"

namespace orvex::store {

namespace {

// The first column of a one-row query as an integer.
Result<int64_t> readID(Stmt& stmt) {
  auto row = stmt.Step();
  if (!row)
    return std::unexpected(row.error());
  // A finished query becomes an error here because callers look up a row they have just written,
  // so finding none means the write and the lookup disagree.
  if (!*row)
    return Fail("no rows in result set");
  return stmt.Int(0);
}

}  // namespace

// Reads first, writes only on a difference, then looks the id up by slug. The slug alone decides
// which row is meant: account.ID is not read, and the id returned is the table's own.
Result<int64_t> DB::UpsertAccount(const model::Account& account) {
  // An upsert that changes nothing still commits a write (it bumps the file's
  // change counter), so an import with nothing new would write the index:
  // an account row that already holds these values is only read.
  {
    const std::string context = fmt::format("read account id {}", account.Slug);
    auto stmt = Prepare("SELECT id, name, currency, minor_digits FROM accounts WHERE slug = ?");
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, account.Slug);
    auto row = stmt->Step();
    if (!row)
      return FailWrap(row.error(), context);
    // The columns may be read only once *row says there is a row. A new slug or a single differing
    // value falls through to the upsert: with Card stored, the name Cards fails the first
    // comparison and is written.
    if (*row && stmt->Text(1) == account.Name && stmt->Text(2) == account.Currency &&
        stmt->Int(3) == account.MinorDigits)
      return stmt->Int(0);
  }
  {
    // excluded stands for the values the INSERT tried to store. On a known slug they are copied
    // into the existing row, whose id is not in the SET list and so stays.
    auto stmt = Prepare(
        "INSERT INTO accounts (slug, name, currency, minor_digits)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(slug) DO UPDATE SET\n"
        "    name = excluded.name,\n"
        "    currency = excluded.currency,\n"
        "    minor_digits = excluded.minor_digits");
    const std::string context = fmt::format("upsert account {}", account.Slug);
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, account.Slug)
        .Bind(2, account.Name)
        .Bind(3, account.Currency)
        .Bind(4, int64_t{account.MinorDigits});
    auto ran = stmt->Exec();
    if (!ran)
      return FailWrap(ran.error(), context);
  }
  // The id is looked up by slug because SQLite's last inserted row id is not set when the upsert
  // takes its UPDATE branch.
  const std::string context = fmt::format("read account id {}", account.Slug);
  auto stmt = Prepare("SELECT id FROM accounts WHERE slug = ?");
  if (!stmt)
    return FailWrap(stmt.error(), context);
  stmt->Bind(1, account.Slug);
  auto id = readID(*stmt);
  if (!id)
    return FailWrap(id.error(), context);
  return *id;
}

Result<std::vector<model::Account>> DB::Accounts() {
  auto stmt = Prepare("SELECT id, slug, name, currency, minor_digits FROM accounts ORDER BY slug");
  if (!stmt)
    return FailWrap(stmt.error(), "list accounts");
  std::vector<model::Account> accounts;
  // SQLite may reuse a column's text at the next step, so each value is copied into a string of
  // the account's own before the callback returns.
  auto read = stmt->Each([&] {
    accounts.push_back(model::Account{
        .ID = stmt->Int(0),
        .Slug = std::string(stmt->Text(1)),
        .Name = std::string(stmt->Text(2)),
        .Currency = std::string(stmt->Text(3)),
        .MinorDigits = static_cast<int>(stmt->Int(4)),
    });
  });
  if (!read)
    return std::unexpected(read.error());
  return accounts;
}

// Writes on every call, so imported_at moves on even when the hash is the same. The conflict is on
// account and path together: one path under two accounts gives two rows with two ids. The account
// must exist already, as foreign keys are enforced.
Result<int64_t> DB::SourceFile(int64_t accountID, std::string_view path, std::string_view sha,
                               std::string_view importedAt) {
  {
    const std::string context = fmt::format("record source file {}", path);
    auto stmt = Prepare(
        "INSERT INTO source_files (account_id, path, sha256, imported_at)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(account_id, path) DO UPDATE SET\n"
        "    sha256 = excluded.sha256,\n"
        "    imported_at = excluded.imported_at");
    if (!stmt)
      return FailWrap(stmt.error(), context);
    stmt->Bind(1, accountID).Bind(2, path).Bind(3, sha).Bind(4, importedAt);
    auto ran = stmt->Exec();
    if (!ran)
      return FailWrap(ran.error(), context);
  }
  const std::string context = fmt::format("read source file id {}", path);
  auto stmt = Prepare("SELECT id FROM source_files WHERE account_id = ? AND path = ?");
  if (!stmt)
    return FailWrap(stmt.error(), context);
  stmt->Bind(1, accountID).Bind(2, path);
  auto id = readID(*stmt);
  if (!id)
    return FailWrap(id.error(), context);
  return *id;
}

// Both queries give the same five columns, so one reader serves them. Without rows the
// transactions are not counted, and a Rows of 0 then says nothing about the file.
Result<std::vector<RecordedFile>> DB::StoredFiles(bool rows) {
  const auto failed = [](const Error& err) { return FailWrap(err, "read source files"); };
  // The count is grouped before the join, and the LEFT JOIN keeps files that have no transactions:
  // a file with three gives 3, one with none gives NULL, which COALESCE turns into 0.
  auto stmt = Prepare(rows ? "SELECT f.id, a.slug, f.path, f.sha256, COALESCE(n.rows, 0)\n"
                             "FROM source_files f JOIN accounts a ON a.id = f.account_id\n"
                             "LEFT JOIN (SELECT source_file_id AS id, COUNT(*) AS rows\n"
                             "           FROM transactions GROUP BY source_file_id) n\n"
                             "  ON n.id = f.id ORDER BY f.id"
                           : "SELECT f.id, a.slug, f.path, f.sha256, 0\n"
                             "FROM source_files f JOIN accounts a ON a.id = f.account_id\n"
                             "ORDER BY f.id");
  if (!stmt)
    return failed(stmt.error());
  std::vector<RecordedFile> files;
  auto read = stmt->Each([&] {
    files.push_back({.ID = stmt->Int(0),
                     .AccountSlug = std::string(stmt->Text(1)),
                     .Path = std::string(stmt->Text(2)),
                     .SHA = std::string(stmt->Text(3)),
                     .Rows = stmt->Int(4)});
  });
  if (!read)
    return failed(read.error());
  return files;
}

// Reads what UndoFile needs to put things back, so it must run before the file's record and rows
// are written.
Result<FileStart> DB::ReadFileStart(int64_t accountID, std::string_view path) {
  const auto failed = [&](const Error& err) {
    return FailWrap(err, fmt::format("read file start {}", path));
  };
  // Prepared at the first call and kept for later ones. Each way out after Step must reset it, as
  // a statement left on a row keeps its read transaction open.
  if (!fileStart_.Valid()) {
    // The one-row subquery on the left of the join gives a row even for a file not recorded yet,
    // with NULL for its hash and time. A sequence SQLite has not started is NULL too.
    auto stmt = Prepare(
        "SELECT (SELECT COALESCE(MAX(id), 0) FROM transactions),\n"
        "       (SELECT seq FROM sqlite_sequence WHERE name = 'transactions'),\n"
        "       (SELECT seq FROM sqlite_sequence WHERE name = 'source_files'),\n"
        "       s.sha256, s.imported_at\n"
        "FROM (SELECT 1) LEFT JOIN source_files s ON s.account_id = ?1 AND s.path = ?2");
    if (!stmt)
      return failed(stmt.error());
    fileStart_ = std::move(*stmt);
  }
  fileStart_.Bind(1, accountID).Bind(2, path);
  auto row = fileStart_.Step();
  if (!row || !*row) {
    fileStart_.Reset();
    return failed(row ? Error{"no rows in result set"} : row.error());
  }
  // NULL must stay apart from a number: UndoFile deletes the counter's row for the one and sets it
  // for the other.
  const auto optionalInt = [&](int col) {
    return fileStart_.IsNull(col) ? std::nullopt : std::optional<int64_t>(fileStart_.Int(col));
  };
  // The texts are copied before the Reset below ends the row. ImportedAt has a meaning only where
  // SHA holds a value, which is also the only case in which UndoFile uses it.
  FileStart start{
      .AccountID = accountID,
      .Path = std::string(path),
      .LastID = fileStart_.Int(0),
      .TransactionSeq = optionalInt(1),
      .SourceFileSeq = optionalInt(2),
      .SHA = fileStart_.IsNull(3) ? std::nullopt : std::optional<std::string>(fileStart_.Text(3)),
      .ImportedAt = std::string(fileStart_.Text(4))};
  fileStart_.Reset();
  return start;
}

// Takes the tables back to start: rows, then the record, then the id counters. No transaction is
// opened here, so after a failure the earlier steps stand unless the caller holds one.
Status DB::UndoFile(const FileStart& start) {
  const auto failed = [&](const Error& err) {
    return FailWrap(err, fmt::format("undo file {}", start.Path));
  };
  // The rows go first: a record with rows pointing to it cannot go.
  auto rows = Prepare("DELETE FROM transactions WHERE id > ?");
  if (!rows)
    return failed(rows.error());
  // Neither file nor account is tested, so no other rows may have been added since start was read.
  // With a LastID of 40, rows 41 to 45 go.
  rows->Bind(1, start.LastID);
  if (auto ran = rows->Exec(); !ran)
    return failed(ran.error());

  // A hash in start means the record was there before, so its old values return and its id stays;
  // without one the record was new and goes. Only the UPDATE has ?3 and ?4, so they are bound only
  // for it.
  auto record = Prepare(start.SHA ? "UPDATE source_files SET sha256 = ?3, imported_at = ?4\n"
                                    "WHERE account_id = ?1 AND path = ?2"
                                  : "DELETE FROM source_files WHERE account_id = ?1 AND path = ?2");
  if (!record)
    return failed(record.error());
  record->Bind(1, start.AccountID).Bind(2, start.Path);
  if (start.SHA)
    record->Bind(3, *start.SHA).Bind(4, start.ImportedAt);
  if (auto ran = record->Exec(); !ran)
    return failed(ran.error());

  // The next rows take the ids these would have had.
  for (const auto& [table, seq] : {std::pair<std::string_view, const std::optional<int64_t>&>{
                                       "transactions", start.TransactionSeq},
                                   {"source_files", start.SourceFileSeq}}) {
    // Deleting rows does not lower the counter that AUTOINCREMENT keeps in sqlite_sequence. Set
    // back from 45 to 40, it gives the next row 41 again.
    auto counter = Prepare(seq ? "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1"
                               : "DELETE FROM sqlite_sequence WHERE name = ?1");
    if (!counter)
      return failed(counter.error());
    counter->Bind(1, table);
    if (seq)
      counter->Bind(2, *seq);
    if (auto ran = counter->Exec(); !ran)
      return failed(ran.error());
  }
  return {};
}

}  // namespace orvex::store
