// The export command: the index as a ledger, hledger or Beancount journal
// on standard output.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/pairs.h"
#include "cli/workspace.h"
#include "journal/journal.h"
#include "report/period.h"

namespace orvex::cli {

namespace {

// The other side of each paired transfer, by each side's id; the pairing
// itself is let go before the export reads the rows.
Result<std::unordered_map<int64_t, journal::PairedSide>> pairedSides(Workspace& ws) {
  auto pairing = pairTransfers(ws, {});
  if (!pairing)
    return std::unexpected(pairing.error());
  std::unordered_map<int64_t, journal::PairedSide> sides;
  sides.reserve(static_cast<std::size_t>(pairing->Count(transfers::State::Paired)));
  for (const transfers::Row& r : pairing->Rows) {
    if (r.Status != transfers::State::Paired)
      continue;
    const model::Transaction& o = pairing->Rows[*r.Other].Txn;
    sides.emplace(r.Txn.ID,
                  journal::PairedSide{o.ID, o.AccountID, o.Date, o.AmountMinor, o.Description});
  }
  return sides;
}

}  // namespace

Status cmdExport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("export");
  std::string format{};
  flags.String(format, "format", "journal format: ledger, hledger or beancount");
  std::string from{};
  flags.String(from, "from", "only from this date on (YYYY-MM-DD)");
  std::string to{};
  flags.String(to, "to", "only up to this date (YYYY-MM-DD)");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  if (format.empty())
    return Fail("export needs --format ledger, hledger or beancount");
  auto flavor = journal::ParseFlavor(format);
  if (!flavor)
    return std::unexpected(flavor.error());
  auto period = report::PeriodOfFlags(from, to, "", report::Today());
  if (!period)
    return std::unexpected(period.error());
  journal::Options options{.Tool = *flavor, .From = period->From, .To = period->To};
  return withWorkspace(root, [&](Workspace& ws) -> Status {
    auto pairs = pairedSides(ws);
    if (!pairs)
      return std::unexpected(pairs.error());
    options.Pairs = std::move(*pairs);
    return journal::Export(ws.DB, options, Out());
  });
}

}  // namespace orvex::cli
