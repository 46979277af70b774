// The range and format flags shared by ls, report and accounts; the rules of
// the ranges themselves are report's.
#include "cli/periods.h"

namespace orvex::cli {

void RangeFlags::Declare(FlagSet& flags) {
  flags.String(From, "from", "only from this date on (YYYY-MM-DD)");
  flags.String(To, "to", "only up to this date (YYYY-MM-DD)");
  flags.String(Period, "period",
               "only this period (2024, 2024Q1, 2024-03, 2024-W05, this-month, last-month, "
               "this-year, last-year, last-12-months)");
}

Result<report::Period> RangeFlags::Resolve(const std::string& month, report::Date today) const {
  if (!month.empty() && (!From.empty() || !To.empty() || !Period.empty()))
    return Fail("--month cannot be combined with --from, --to or --period");
  return report::PeriodOfFlags(From, To, Period, today);
}

void applyPeriod(const report::Period& period, store::Filter& filter) {
  filter.From = period.From;
  filter.To = period.To;
}

void declareFormat(FlagSet& flags, std::string& format) {
  flags.String(format, "format", "output format: text, csv, csv-safe, tsv or json");
}

}  // namespace orvex::cli
