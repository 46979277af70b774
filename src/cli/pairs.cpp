/*
 * Pairs the transfers of the index within the configured number of days, then counts the unpaired
 * ones a filter selects and words the footnote. Pairing comes before filtering, so a March
 * transfer whose other side was found in April is not counted when only March is selected.
 */
#include "cli/pairs.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvex::cli {

Result<transfers::Pairing> pairTransfers(Workspace& ws, transfers::Options options) {
  auto days = config::TransferDays(ws.Rules.TransferDays);
  if (!days)
    return std::unexpected(days.error());
  options.Days = *days;
  const auto names = transfers::NamesOf(ws.Accounts);
  return transfers::Load(ws.DB, names, options);
}

bool inSelection(const model::Transaction& t, const store::Filter& filter) {
  if (!filter.AccountSlug.empty() && t.AccountSlug != filter.AccountSlug)
    return false;
  // The added dash ends the month: 2024-1 does not match 2024-12-05.
  if (!filter.Month.empty() && !t.Date.starts_with(filter.Month + "-"))
    return false;
  // Dates compare as text, which is chronological for YYYY-MM-DD; both ends are included.
  if (!filter.From.empty() && t.Date < filter.From)
    return false;
  return filter.To.empty() || t.Date <= filter.To;
}

Result<int64_t> unpairedTransfers(Workspace& ws, const store::Filter& filter) {
  auto pairing = pairTransfers(ws, {});
  if (!pairing)
    return std::unexpected(pairing.error());
  return std::ranges::count_if(pairing->Rows, [&](const transfers::Row& r) {
    return r.Status == transfers::State::Unpaired && inSelection(r.Txn, filter);
  });
}

std::string transfersFootnote(int64_t unpaired) {
  std::string line = "transfers between own accounts are excluded";
  if (unpaired > 0)
    line += fmt::format("; {} {} no other side: orvex transfers", unpaired,
                        unpaired == 1 ? "has" : "have");
  return line;
}

}  // namespace orvex::cli
