// The outputs of ls, accounts and report beside their text tables: the
// machine formats, the month-by-month table and the bar chart. Each streams
// from the index and writes to Out().
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "base/error.h"
#include "cli/records.h"
#include "cli/workspace.h"
#include "model/model.h"
#include "report/period.h"
#include "report/report.h"
#include "store/store.h"

namespace orvex::cli {

// An account of the index with the sum and number of its transactions.
struct AccountLine {
  model::Account Account;
  int64_t Balance = 0;
  int64_t Count = 0;
  // The balance its statements state last, and how far the sum of the rows
  // up to that date stands from it (zero: they agree).
  std::optional<model::StatedBalance> Stated;
  int64_t StatedDifference = 0;
};

// Every account of the index, by slug; all queries run before anything is
// printed, so a failure leaves the output empty.
[[nodiscard]] Result<std::vector<AccountLine>> accountLines(Workspace& ws);

// The records of ls, accounts and report, written to out (Out() for the
// commands, a response body for the web view).
[[nodiscard]] Status listTransactionRecords(std::ostream& out, Workspace& ws,
                                            const store::Filter& filter, Format format);
[[nodiscard]] Status listAccountRecords(std::ostream& out, Workspace& ws, Format format);
// The report's rows of the filter, in the report's order.
[[nodiscard]] Result<std::vector<report::TagTotal>> reportTagRows(Workspace& ws,
                                                                  const store::Filter& filter);
[[nodiscard]] Status reportRecords(std::ostream& out, Workspace& ws, const store::Filter& filter,
                                   Format format);

// The table of one column per period, or its records in a machine format.
[[nodiscard]] Status reportByPeriod(std::ostream& out, Workspace& ws, const store::Filter& filter,
                                    const report::Period& columns, report::Granularity by,
                                    Format format);
// Spending and income per period as bars, one chart per currency.
[[nodiscard]] Status reportChart(Workspace& ws, const store::Filter& filter,
                                 const report::Period& columns, report::Granularity by);

}  // namespace orvex::cli
