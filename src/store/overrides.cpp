// The manual overrides written from the browser, the rule results written
// back by re-tagging (all or nothing), and the per-account sums of the
// account listings. Empty tags are stored as NULL, flags as 1 and 0.
#include "store/store.h"

namespace orvex::store {

namespace {

int64_t flag(bool b) {
  return b ? 1 : 0;
}

}  // namespace

Status DB::SetManualTag(int64_t id, std::string_view tag) {
  auto stmt = Prepare("UPDATE transactions SET manual_tag = NULLIF(?, '') WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, tag).Bind(2, id);
  return stmt->Exec();
}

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
  return stmt->Exec();
}

Status DB::ClearOverrides(int64_t id) {
  auto stmt =
      Prepare("UPDATE transactions SET manual_tag = NULL, manual_transfer = NULL WHERE id = ?");
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, id);
  return stmt->Exec();
}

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
    stmt->Bind(1, a.Tag).Bind(2, flag(a.Transfer)).Bind(3, a.ID);
    auto ran = stmt->Exec();
    if (!ran) {
      stmt->Finalize();
      return FailWrap(ran.error(), fmt::format("apply rules to txn {}", a.ID));
    }
  }
  auto committed = tx->Commit();
  stmt->Finalize();
  return committed;
}

Result<int64_t> DB::sum(std::string_view sql, int64_t accountID) {
  auto stmt = Prepare(sql);
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, accountID);
  auto row = stmt->Step();
  if (!row)
    return std::unexpected(row.error());
  // SUM over no rows is NULL, which reads as 0.
  return *row ? stmt->Int(0) : 0;
}

Result<int64_t> DB::Balance(int64_t accountID) {
  return sum("SELECT SUM(amount_minor) FROM transactions WHERE account_id = ?", accountID);
}

Result<int64_t> DB::Count(int64_t accountID) {
  return sum("SELECT COUNT(*) FROM transactions WHERE account_id = ?", accountID);
}

}  // namespace orvex::store
