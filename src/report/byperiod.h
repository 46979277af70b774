// The month-by-month table: per currency and effective tag, what went out
// and came in during each period (month, quarter or year), transfers left
// out as in ByTag. Rows are gathered one transaction at a time, so callers
// can stream them from the index. Sums are checked as ByTag's are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/model.h"
#include "report/period.h"

namespace orvex::report {

// One period's sums of a row.
struct Cell {
  int64_t In = 0;
  int64_t Out = 0;
  int64_t Count = 0;
  int64_t Net() const { return In - Out; }
};

struct PeriodRow {
  std::string Tag;  // empty for a currency's total row
  std::string Currency;
  int Digits = 0;
  std::vector<Cell> Cells;  // one per period of the table
  Cell Total;
  // Total net over the number of periods, rounded half away from zero.
  int64_t AverageNet() const;
};

struct PeriodTable {
  std::vector<std::string> Periods;  // bucket names in order
  std::vector<PeriodRow> Rows;       // ByTag's order
  std::vector<PeriodRow> Totals;     // one per currency, in currency order
};

class PeriodGrouper {
 public:
  explicit PeriodGrouper(Granularity g) : granularity_(g) {}
  // Fails when a sum would leave the 64-bit range.
  [[nodiscard]] Status Add(const model::Transaction& txn);
  // Columns run from the period's bounds where it has them, else from the
  // first and last date seen; every bucket between is a column. Fails when
  // a row's or a currency's total would leave the 64-bit range.
  [[nodiscard]] Result<PeriodTable> Table(const Period& period) const;

 private:
  struct Acc {
    int digits = 0;
    std::map<std::string, Cell> cells;  // by bucket
  };
  Granularity granularity_;
  std::map<std::pair<std::string, std::string>, Acc> rows_;  // (currency, tag)
  std::string first_;
  std::string last_;
};

}  // namespace orvex::report
