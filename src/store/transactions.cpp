// Moving transactions in and out of the index: insertion deduplicated by the
// per-account fingerprint, and the ordered, filtered listing joined with the
// account and the source file. The search runs in memory after SQL has
// narrowed by account, tag state and month.
#include <string>

#include "model/model.h"
#include "store/store.h"

namespace orvex::store {

namespace {

// The insert of n rows, each bound by bindRow.
std::string insertSQL(std::size_t n) {
  std::string sql =
      "INSERT INTO transactions\n"
      "    (account_id, source_file_id, fingerprint, date, description, amount_minor,\n"
      "     counterparty, type, balance_minor, rule_tag, rule_transfer)\nVALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    sql += i == 0 ? "" : ",\n       ";
    sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(?, ''), ?)";
  }
  sql += "\nON CONFLICT(account_id, fingerprint) DO NOTHING";
  return sql;
}
constexpr int kInsertColumns = 11;

constexpr std::string_view kSelect =
    "SELECT t.id, t.account_id, a.slug, a.currency, a.minor_digits,\n"
    "       t.fingerprint, t.date, t.description, t.amount_minor,\n"
    "       COALESCE(s.path, ''), t.counterparty, t.type, t.balance_minor,\n"
    "       COALESCE(t.rule_tag, ''), COALESCE(t.manual_tag, ''),\n"
    "       t.rule_transfer, t.manual_transfer\n"
    "FROM transactions t\n"
    "JOIN accounts a ON a.id = t.account_id\n"
    "LEFT JOIN source_files s ON s.id = t.source_file_id\n"
    "WHERE 1 = 1";

// Fills txn from the current row, reusing the capacity of its texts.
void readRow(const Stmt& stmt, model::Transaction& txn) {
  txn.ID = stmt.Int(0);
  txn.AccountID = stmt.Int(1);
  txn.AccountSlug.assign(stmt.Text(2));
  txn.Currency.assign(stmt.Text(3));
  txn.MinorDigits = static_cast<int>(stmt.Int(4));
  txn.Fingerprint.assign(stmt.Text(5));
  txn.Date.assign(stmt.Text(6));
  txn.Description.assign(stmt.Text(7));
  txn.AmountMinor = stmt.Int(8);
  txn.SourceFileID = 0;
  txn.SourcePath.assign(stmt.Text(9));
  txn.Counterparty.assign(stmt.Text(10));
  txn.Type.assign(stmt.Text(11));
  txn.BalanceMinor = stmt.IsNull(12) ? std::nullopt : std::optional<int64_t>(stmt.Int(12));
  txn.RuleTag.assign(stmt.Text(13));
  txn.ManualTag.assign(stmt.Text(14));
  txn.RuleTransfer = stmt.Int(15) != 0;
  txn.ManualTransfer = stmt.IsNull(16) ? std::nullopt : std::optional<bool>(stmt.Int(16) != 0);
}

// Binds the kInsertColumns values of one row after the first `base` parameters.
void bindRow(Stmt& stmt, int base, const model::Transaction& txn) {
  stmt.Bind(base + 1, txn.AccountID)
      .Bind(base + 2, txn.SourceFileID)
      .Bind(base + 3, txn.Fingerprint)
      .Bind(base + 4, txn.Date)
      .Bind(base + 5, txn.Description)
      .Bind(base + 6, txn.AmountMinor)
      .Bind(base + 7, txn.Counterparty)
      .Bind(base + 8, txn.Type)
      .Bind(base + 9, txn.BalanceMinor)
      .Bind(base + 10, txn.RuleTag)
      .Bind(base + 11, int64_t{txn.RuleTransfer ? 1 : 0});
}

}  // namespace

Result<bool> DB::InsertTransaction(const model::Transaction& txn) {
  if (!insert_.Valid()) {
    auto stmt = Prepare(insertSQL(1));
    if (!stmt)
      return FailWrap(stmt.error(), "insert transaction");
    insert_ = std::move(*stmt);
  }
  bindRow(insert_, 0, txn);
  auto ran = insert_.Exec();
  if (!ran)
    return FailWrap(ran.error(), "insert transaction");
  return Changes() > 0;
}

Result<int64_t> DB::InsertTransactions(std::span<const model::Transaction> txns) {
  int64_t added = 0;
  while (txns.size() >= kInsertChunk) {
    if (!insertChunk_.Valid()) {
      auto stmt = Prepare(insertSQL(kInsertChunk));
      if (!stmt)
        return FailWrap(stmt.error(), "insert transaction");
      insertChunk_ = std::move(*stmt);
    }
    for (std::size_t i = 0; i < kInsertChunk; ++i)
      bindRow(insertChunk_, static_cast<int>(i) * kInsertColumns, txns[i]);
    auto ran = insertChunk_.Exec();
    if (!ran)
      return FailWrap(ran.error(), "insert transaction");
    added += Changes();
    txns = txns.subspan(kInsertChunk);
  }
  for (const auto& txn : txns) {
    auto one = InsertTransaction(txn);
    if (!one)
      return std::unexpected(one.error());
    added += *one ? 1 : 0;
  }
  return added;
}

Status DB::eachTransaction(const Filter& filter, void* ctx,
                           bool (*fn)(void*, const model::Transaction&)) {
  std::string sql(kSelect);
  if (!filter.AccountSlug.empty())
    sql += " AND a.slug = ?";
  if (filter.Untagged)
    sql += " AND COALESCE(NULLIF(t.manual_tag, ''), NULLIF(t.rule_tag, '')) IS NULL";
  if (!filter.Month.empty())
    sql += " AND substr(t.date, 1, 7) = ?";
  if (filter.MaxID)
    sql += " AND t.id <= ?";
  sql += " ORDER BY t.date DESC, t.id DESC";

  auto stmt = Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  int param = 0;
  if (!filter.AccountSlug.empty())
    stmt->Bind(++param, filter.AccountSlug);
  if (!filter.Month.empty())
    stmt->Bind(++param, filter.Month);
  if (filter.MaxID)
    stmt->Bind(++param, *filter.MaxID);

  const std::string needle = model::NormalizeDescription(filter.Search);
  std::string normalized;  // each row's description, into one buffer
  model::Transaction txn;
  int64_t taken = 0;
  for (;;) {
    auto row = stmt->Step();
    if (!row)
      return std::unexpected(row.error());
    if (!*row)
      break;
    if (!needle.empty()) {
      // Test before filling the record, so dropped rows cost no copies.
      model::NormalizeDescriptionInto(stmt->Text(7), normalized);
      if (normalized.find(needle) == std::string::npos)
        continue;
    }
    readRow(*stmt, txn);
    if (!fn(ctx, txn))
      break;
    if (filter.Limit > 0 && ++taken >= filter.Limit)
      break;
  }
  return {};
}

Result<std::vector<model::Transaction>> DB::Transactions(const Filter& filter) {
  std::vector<model::Transaction> txns;
  auto read = EachTransaction(filter, [&txns](const model::Transaction& txn) {
    txns.push_back(txn);
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  return txns;
}

Result<int64_t> DB::LastTransactionID() {
  auto stmt = Prepare("SELECT COALESCE(MAX(id), 0) FROM transactions");
  if (!stmt)
    return FailWrap(stmt.error(), "read last transaction id");
  auto row = stmt->Step();
  if (!row)
    return FailWrap(row.error(), "read last transaction id");
  return *row ? stmt->Int(0) : 0;
}

}  // namespace orvex::store
