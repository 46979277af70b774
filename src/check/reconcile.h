// Whether an account's statements together are complete: each statement's
// stated balances against its rows, each statement's closing balance
// against the next one's opening, the periods no statement covers, and what
// the index holds of statement files and folders that are gone. Reads the
// statement records of the index and the data root's folder tree, never a
// row one by one, so it costs as many steps as there are statements.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "model/model.h"
#include "store/store.h"

namespace orvex::check {

enum class Finding {
  Gap,          // the next statement opens at another balance than the last one closed
  Unbalanced,   // a statement's opening plus its rows is not its closing
  Uncovered,    // a period without any statement, where no balance decides (a warning)
  FileGone,     // stored rows whose statement file is gone
  FolderGone,   // an account of the index whose folder is gone
  NotRecorded,  // a statement read before its balances were recorded (a warning)
};

// The name of a finding in the machine formats: "gap", "unbalanced",
// "uncovered", "file-gone", "folder-gone", "not-recorded".
std::string_view FindingName(Finding f);

struct Discrepancy {
  Finding Kind = Finding::Gap;
  std::string Account;
  std::string From, To;           // the dates it lies between
  std::optional<int64_t> Amount;  // missing (positive: rows worth this are missing) or extra
  std::string Path;               // the statement concerned, relative to the root; may be empty
  std::string Detail;             // what was found and the likely cause, one line
  bool Warning() const { return Kind == Finding::Uncovered || Kind == Finding::NotRecorded; }
  // "missing 2457.69 between 2026-10-31 and 2026-12-01", in the account's digits.
  std::string Short(int digits) const;
};

struct AccountReconciliation {
  model::Account Account;
  std::vector<model::Statement> Statements;  // in date order, gone ones included
  std::vector<Discrepancy> Problems;         // in date order, warnings included
  bool StatesBalances = false;               // any statement states a balance
  // The last closing balance a statement states, and the date it holds on.
  std::optional<int64_t> Closing;
  std::string ClosingDate;

  // No problem but warnings.
  bool Reconciles() const;
};

// What the account's first problem is, for a line of import or check:
// "statements do not reconcile (missing 2457.69 between 2026-10-31 and
// 2026-12-01): orvex reconcile", "... and 2 more" when it has more.
std::string NotReconciling(const AccountReconciliation& r);

// Every account of the index, by slug. accounts are the data root's account
// folders (a slug of the index without one is a folder gone). Fails with
// "reconcile: ..." and the index's failure.
[[nodiscard]] Result<std::vector<AccountReconciliation>> Reconcile(
    std::string_view root, store::DB& db, std::span<const config::Account> accounts);

}  // namespace orvex::check
