// What each stored statement file holds and states, in the columns of its
// source_files row: written once its rows are stored, read by reconciliation.
#include <utility>

#include "store/store.h"

namespace orvex::store {

namespace {

// SQLite reads a NULL integer column as 0, so NULL is tested first: a stored balance of 0 stays 0,
// while an absent one becomes nullopt.
std::optional<int64_t> optionalInt(const Stmt& stmt, int col) {
  if (stmt.IsNull(col))
    return std::nullopt;
  return stmt.Int(col);
}

// An empty text is stored as NULL.
std::optional<std::string_view> optionalText(const std::string& s) {
  if (s.empty())
    return std::nullopt;
  // The view points into s, and Stmt::Bind does not copy texts, so s must outlive the run of the
  // statement.
  return std::string_view(s);
}

}  // namespace

// Setting rows_count is what makes SourceFileState and Statements report the file as recorded. An
// id that matches no row changes nothing and still succeeds.
Status DB::RecordStatement(int64_t fileID, const model::Statement& stmt) {
  const auto failed = [&](const Error& err) {
    return FailWrap(err, fmt::format("record statement {}", stmt.Path));
  };
  auto update = Prepare(
      "UPDATE source_files SET rows_count = ?, rows_sum = ?, first_date = ?, last_date = ?,\n"
      "    stated_from = ?, stated_to = ?, opening_minor = ?, closing_minor = ?\n"
      "WHERE id = ?");
  if (!update)
    return failed(update.error());
  update->Bind(1, stmt.Rows).Bind(2, stmt.Sum);
  int col = 3;
  // Parameters 3 to 6 take the texts in the order of the SET list. Looping over pointers keeps the
  // bound views on the strings of stmt itself, which live past Exec; copies made in the loop would
  // be gone by then.
  for (const std::string* text : {&stmt.FirstDate, &stmt.LastDate, &stmt.From, &stmt.To}) {
    if (auto v = optionalText(*text))
      update->Bind(col, *v);
    else
      update->BindNull(col);
    ++col;
  }
  // An absent opening or closing balance is bound as NULL, which optionalInt turns back into
  // nullopt on reading.
  update->Bind(7, stmt.Opening).Bind(8, stmt.Closing).Bind(9, fileID);
  if (auto ran = update->Exec(); !ran)
    return failed(ran.error());
  return {};
}

Result<std::optional<StoredFile>> DB::SourceFileState(int64_t accountID, std::string_view path) {
  // The second column is 1 or 0, so a file recorded with no rows (rows_count 0) still counts as
  // recorded; only NULL does not.
  auto stmt = Prepare(
      "SELECT sha256, rows_count IS NOT NULL FROM source_files WHERE account_id = ? AND path = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, accountID).Bind(2, path);
  // One step is enough: UNIQUE(account_id, path) allows at most one match.
  auto row = stmt->Step();
  if (!row)
    return std::unexpected(row.error());
  if (!*row)
    return std::nullopt;
  // The text is copied because the column's view ends with stmt on return.
  return StoredFile{.SHA = std::string(stmt->Text(0)), .Recorded = stmt->Int(1) != 0};
}

Result<std::vector<model::Statement>> DB::Statements() {
  auto stmt = Prepare(
      "SELECT id, account_id, path, rows_count, rows_sum, first_date, last_date, stated_from,\n"
      "    stated_to, opening_minor, closing_minor\n"
      "FROM source_files ORDER BY account_id, path");
  if (!stmt)
    return FailWrap(stmt.error(), "list statements");
  std::vector<model::Statement> out;
  auto read = stmt->Each([&] {
    model::Statement& s = out.emplace_back();
    s.FileID = stmt->Int(0);
    s.AccountID = stmt->Int(1);
    s.Path = stmt->Text(2);
    // A NULL rows_count also reads as 0 rows below, so Recorded alone tells an unrecorded file
    // from an empty one.
    s.Recorded = !stmt->IsNull(3);
    s.Rows = stmt->Int(3);
    s.Sum = optionalInt(*stmt, 4);
    s.FirstDate = stmt->Text(5);
    s.LastDate = stmt->Text(6);
    s.From = stmt->Text(7);
    s.To = stmt->Text(8);
    s.Opening = optionalInt(*stmt, 9);
    s.Closing = optionalInt(*stmt, 10);
  });
  if (!read)
    return FailWrap(read.error(), "list statements");
  return out;
}

// The result follows file id, not the order of fileIDs, and a file without rows gets no entry: for
// 7, 3, 3 where only 3 has rows, one entry comes back.
Result<std::vector<FileRows>> DB::RowsOfFiles(std::span<const int64_t> fileIDs) {
  std::vector<FileRows> out;
  if (fileIDs.empty())
    return out;
  // One pass over the rows for all of them: files are looked for here only
  // when they have gone from their folder. The ids are integers written
  // by this function, never outside text.
  std::string ids;
  for (int64_t id : fileIDs)
    ids += fmt::format("{}{}", ids.empty() ? "" : ",", id);
  auto stmt = Prepare(
      fmt::format("SELECT source_file_id, COUNT(*), SUM(amount_minor), MIN(date), MAX(date)\n"
                  "FROM transactions WHERE source_file_id IN ({})\n"
                  "GROUP BY source_file_id ORDER BY source_file_id",
                  ids));
  if (!stmt)
    return FailWrap(stmt.error(), "count rows of files");
  auto read = stmt->Each([&] {
    out.push_back(FileRows{.FileID = stmt->Int(0),
                           .Count = stmt->Int(1),
                           .Sum = stmt->Int(2),
                           .FirstDate = std::string(stmt->Text(3)),
                           .LastDate = std::string(stmt->Text(4))});
  });
  // SQLite's SUM fails when an integer total leaves 64 bits, so that too ends up here.
  if (!read)
    return FailWrap(read.error(), "count rows of files");
  return out;
}

// The comparison is strict and on text: rows dated on date itself are left out.
Result<int64_t> DB::SumAfter(int64_t accountID, std::string_view date) {
  // From the index of the account's dates and amounts alone.
  auto stmt = Prepare(
      "SELECT COALESCE(SUM(amount_minor), 0) FROM transactions WHERE account_id = ? AND date > ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, accountID).Bind(2, date);
  // An aggregate without GROUP BY yields one row even when nothing matches, and COALESCE makes its
  // sum 0, so only a failure needs checking.
  auto row = stmt->Step();
  if (!row)
    return overflowed(row.error(), accountID);
  return stmt->Int(0);
}

}  // namespace orvex::store
