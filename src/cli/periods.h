// The date-range flags of ls and report (--from, --to, --period) beside the
// older --month, and the --format flag of the listing commands.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/flags.h"
#include "cli/records.h"
#include "report/period.h"
#include "store/store.h"

namespace orvex::cli {

struct RangeFlags {
  std::string From;
  std::string To;
  std::string Period;

  void Declare(FlagSet& flags);
  // The range the flags give, relative forms from today; month is the
  // --month flag, which names a range of its own and so combines with none.
  [[nodiscard]] Result<report::Period> Resolve(const std::string& month, report::Date today) const;
};

// Narrows the filter to the period.
void applyPeriod(const report::Period& period, store::Filter& filter);

// Declares --format on the set.
void declareFormat(FlagSet& flags, std::string& format);

}  // namespace orvex::cli
