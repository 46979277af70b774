// The manual overrides written from the browser, read out and matched to the
// rows of a rebuilt index; the rule results written back by re-tagging (all
// or nothing); the per-account sums of the account listings. Empty tags are
// stored as NULL, flags as 1 and 0.
#include "store/store.h"

namespace orvex::store {

namespace {

int64_t flag(bool b) {
  return b ? 1 : 0;
}

}  // namespace

// An empty tag removes the override: NULLIF stores NULL, and Overrides() then passes over the row
// unless manual_transfer is set. The transfer override is left as it was.
Status DB::SetManualTag(int64_t id, std::string_view tag) {
  auto stmt = Prepare("UPDATE transactions SET manual_tag = NULLIF(?, '') WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, tag).Bind(2, id);
  return writeOverride(id, *stmt);
}

// The flag has three states: nullopt is stored as NULL (no override), false as 0 and true as 1.
// Writing false as NULL would lose a user's "not a transfer".
Status DB::SetManualTransfer(int64_t id, std::optional<bool> transfer) {
  auto stmt = Prepare("UPDATE transactions SET manual_transfer = ? WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  if (transfer) {
    stmt->Bind(1, flag(*transfer));
  } else {
    stmt->BindNull(1);
  }
  stmt->Bind(2, id);
  return writeOverride(id, *stmt);
}

// Clears both manual columns in one statement; rule_tag and rule_transfer keep their values.
Status DB::ClearOverrides(int64_t id) {
  auto stmt =
      Prepare("UPDATE transactions SET manual_tag = NULL, manual_transfer = NULL WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, id);
  return writeOverride(id, *stmt);
}

// One prepared UPDATE runs for each assignment inside a single transaction, so a failure at any
// row leaves the earlier rows as they were before the call. An empty list still prepares and
// commits.
Status DB::ApplyRuleResults(const std::vector<RuleAssignment>& assignments) {
  auto tx = Begin();
  if (!tx)
    return std::unexpected(tx.error());
  // The guard rolls back on every early return below.
  auto stmt =
      Prepare("UPDATE transactions SET rule_tag = NULLIF(?, ''), rule_transfer = ? WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  for (const RuleAssignment& a : assignments) {
    // All three parameters are bound anew on each pass, so no value of the previous row carries
    // over. An empty Tag clears an earlier rule tag.
    stmt->Bind(1, a.Tag).Bind(2, flag(a.Transfer)).Bind(3, a.ID);
    auto ran = stmt->Exec();
    if (!ran) {
      stmt->Finalize();
      return FailWrap(ran.error(), fmt::format("apply rules to txn {}", a.ID));
    }
  }
  // The result is kept so that the statement can be finalized before a failed commit is reported.
  auto committed = tx->Commit();
  stmt->Finalize();
  return committed;
}

// Hands the statement back standing on its first row, so callers read columns without stepping. An
// aggregate without GROUP BY yields exactly one row, even for an unknown account. The SQL must
// take the account id as its first parameter. A sum that overflows fails here, in Step.
Result<Stmt> DB::aggregate(std::string_view sql, int64_t accountID) {
  auto stmt = Prepare(sql);
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, accountID);
  auto row = stmt->Step();
  if (!row)
    return std::unexpected(row.error());
  return std::move(*stmt);
}

// SQLite's SUM adds with a check and stops with "integer overflow" where the
// total would leave 64 bits; the account's slug makes that a message.
std::unexpected<Error> DB::overflowed(const Error& err, int64_t accountID) {
  // The text is compared whole, so aggregate has to pass the error on without a prefix. Other
  // errors go through unchanged.
  if (err.message != "integer overflow")
    return std::unexpected(err);
  // Rare enough to look the slug up among all accounts.
  auto accounts = Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  // Stands in when no account has this id: id 7 gives "account 7".
  std::string name = fmt::format("account {}", accountID);
  for (const model::Account& a : *accounts) {
    if (a.ID == accountID)
      name = a.Slug;
  }
  return Failf("total of {} exceeds the representable range", name);
}

// SUM over no rows is NULL, which reads as 0.
Result<int64_t> DB::Balance(int64_t accountID) {
  auto stmt =
      aggregate("SELECT SUM(amount_minor) FROM transactions WHERE account_id = ?", accountID);
  if (!stmt)
    return overflowed(stmt.error(), accountID);
  return stmt->Int(0);
}

// Counting adds up no amounts, so an account whose Balance is out of range can still be counted.
Result<int64_t> DB::Count(int64_t accountID) {
  auto stmt = aggregate("SELECT COUNT(*) FROM transactions WHERE account_id = ?", accountID);
  if (!stmt)
    return std::unexpected(stmt.error());
  return stmt->Int(0);
}

// Rows with at least one manual column set, each with the keys OverrideMatcher::Find looks for.
// The LEFT JOIN keeps rows that have no source file; their path and hash come out empty. Ordering
// by t.id last fixes the order within a day.
Result<std::vector<Override>> DB::Overrides() {
  auto stmt = Prepare(
      "SELECT a.slug, a.minor_digits, t.date, t.amount_minor, t.description, t.fingerprint,\n"
      "       COALESCE(s.path, ''), COALESCE(s.sha256, ''), t.position,\n"
      "       COALESCE(t.manual_tag, ''), t.manual_transfer\n"
      "FROM transactions t\n"
      "JOIN accounts a ON a.id = t.account_id\n"
      "LEFT JOIN source_files s ON s.id = t.source_file_id\n"
      "WHERE t.manual_tag IS NOT NULL OR t.manual_transfer IS NOT NULL\n"
      "ORDER BY a.slug, t.date, t.id");
  if (!stmt)
    return FailWrap(stmt.error(), "read overrides");
  std::vector<Override> out;
  auto read = stmt->Each([&] {
    Override& o = out.emplace_back();
    o.AccountSlug = stmt->Text(0);
    o.MinorDigits = static_cast<int>(stmt->Int(1));
    o.Date = stmt->Text(2);
    o.AmountMinor = stmt->Int(3);
    o.Description = stmt->Text(4);
    o.Fingerprint = stmt->Text(5);
    o.SourcePath = stmt->Text(6);
    o.SourceSHA = stmt->Text(7);
    // Position 0 is a real place in a file, so NULL must stay an empty optional and not turn into
    // 0.
    if (!stmt->IsNull(8))
      o.Position = stmt->Int(8);
    o.ManualTag = stmt->Text(9);
    if (!stmt->IsNull(10))
      o.ManualTransfer = stmt->Int(10) != 0;
  });
  if (!read)
    return FailWrap(read.error(), "read overrides");
  return out;
}

namespace {

// clang-format off
constexpr std::string_view kFindSQL[] = {
    "SELECT t.id FROM transactions t JOIN accounts a ON a.id = t.account_id\n"
    "WHERE a.slug = ? AND t.fingerprint = ? LIMIT 2",
    "SELECT t.id FROM source_files s JOIN transactions t ON t.source_file_id = s.id\n"
    "WHERE s.path = ? AND t.position = ? AND t.date = ? LIMIT 2",
    "SELECT t.id FROM source_files s JOIN transactions t ON t.source_file_id = s.id\n"
    "WHERE s.sha256 = ? AND t.position = ? AND t.date = ? LIMIT 2",
};
// clang-format on

// Made for the positional lookups and dropped by Finish, so that imports
// need not keep it up.
constexpr std::string_view kPositionIndex =
    "CREATE INDEX IF NOT EXISTS idx_txn_position ON transactions(source_file_id, position)";
constexpr std::string_view kDropPositionIndex = "DROP INDEX IF EXISTS idx_txn_position";

}  // namespace

// No id means no match, one a unique match, two an ambiguous one. The queries stop at two rows, so
// two ids mean "at least two".
Result<std::vector<int64_t>> OverrideMatcher::Find(const Override& o, MatchKey key) {
  // The key's number picks both the SQL and its cached statement, so MatchKey must keep the order
  // of kFindSQL.
  const auto k = static_cast<std::size_t>(key);
  std::vector<int64_t> ids;
  // This also guards the *o.Position reads below.
  if (key != MatchKey::Fingerprint && !o.Position)
    return ids;
  Stmt& stmt = find_[k];
  if (!stmt.Valid()) {
    // Built at the first positional lookup, so a run that matches by fingerprint alone does not
    // pay for the index.
    if (key != MatchKey::Fingerprint && !indexed_) {
      auto indexed = db_.Exec(kPositionIndex);
      if (!indexed)
        return FailWrap(indexed.error(), "match override");
      indexed_ = true;
    }
    auto prepared = db_.Prepare(kFindSQL[k]);
    if (!prepared)
      return FailWrap(prepared.error(), "match override");
    stmt = std::move(*prepared);
  }
  switch (key) {
    case MatchKey::Fingerprint:
      stmt.Bind(1, o.AccountSlug).Bind(2, o.Fingerprint);
      break;
    case MatchKey::FilePosition:
      // The date guards against a file whose rows have shifted: the same position with another
      // date is no match.
      stmt.Bind(1, o.SourcePath).Bind(2, *o.Position).Bind(3, o.Date);
      break;
    case MatchKey::ContentPosition:
      stmt.Bind(1, o.SourceSHA).Bind(2, *o.Position).Bind(3, o.Date);
      break;
  }
  auto read = stmt.Each([&] { ids.push_back(stmt.Int(0)); });
  // Reset comes before the error check, so the cached statement is ready for the next call either
  // way.
  stmt.Reset();
  if (!read)
    return FailWrap(read.error(), "match override");
  return ids;
}

// Writes the sums first; if that fails, the statements and the index stay. The statements are
// finalized before the drop, as SQLite refuses to drop an index while a read on its table is still
// open.
Status OverrideMatcher::Finish() {
  auto kept = writeSums();
  if (!kept)
    return FailWrap(kept.error(), "match override");
  for (Stmt& stmt : find_)
    stmt.Finalize();
  apply_.Finalize();
  if (!indexed_)
    return {};
  auto dropped = db_.Exec(kDropPositionIndex);
  if (!dropped)
    return FailWrap(dropped.error(), "match override");
  indexed_ = false;
  return {};
}

// Replaces both manual columns, so an empty tag or a missing flag in the override clears what the
// row had.
Status OverrideMatcher::Apply(int64_t id, const Override& o) {
  if (!apply_.Valid()) {
    auto prepared = db_.Prepare(
        "UPDATE transactions SET manual_tag = NULLIF(?, ''), manual_transfer = ? WHERE id = ?");
    if (!prepared)
      return FailWrap(prepared.error(), fmt::format("apply override to txn {}", id));
    apply_ = std::move(*prepared);
  }
  apply_.Bind(1, o.ManualTag);
  if (o.ManualTransfer) {
    apply_.Bind(2, flag(*o.ManualTransfer));
  } else {
    apply_.BindNull(2);
  }
  // Has to run before the UPDATE, as sumsAfter has to run after it: the row changes in between.
  auto before = sumsBefore(id);
  if (!before)
    return FailWrap(before.error(), fmt::format("apply override to txn {}", id));
  apply_.Bind(3, id);
  auto ran = apply_.Exec();
  if (!ran)
    return FailWrap(ran.error(), fmt::format("apply override to txn {}", id));
  // Zero changed rows means the id matches none, which is no failure. The count is read right
  // after Exec, before another write can replace it.
  if (db_.Changes() == 0)
    return {};
  auto after = sumsAfter(id);
  if (!after)
    return FailWrap(after.error(), fmt::format("apply override to txn {}", id));
  return {};
}

// Reads both figures in one statement, so they describe the same state of the table. An
// overflowing sum fails the whole call, count included.
Result<AccountSums> DB::Sums(int64_t accountID) {
  auto stmt = aggregate("SELECT SUM(amount_minor), COUNT(*) FROM transactions WHERE account_id = ?",
                        accountID);
  if (!stmt)
    return overflowed(stmt.error(), accountID);
  return AccountSums{.Balance = stmt->Int(0), .Count = stmt->Int(1)};
}

}  // namespace orvex::store
