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
    // The texts too: a pair's entry tells what the other side's bank wrote.
    auto pairing = pairTransfers(ws, {.Texts = true});
    if (!pairing)
      return std::unexpected(pairing.error());
    for (const transfers::Row& r : pairing->Rows) {
      if (r.Status == transfers::State::Paired)
        options.Pairs.emplace(r.Txn.ID, pairing->Rows[*r.Other].Txn);
    }
    return journal::Export(ws.DB, options, Out());
  });
}

}  // namespace orvex::cli
