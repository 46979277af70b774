// The accounts command: every account of the index with its balance and its
// number of transactions, transfers included.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/outputs.h"
#include "cli/periods.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "model/model.h"

namespace orvex::cli {

namespace {

Status listAccounts(Workspace& ws) {
  auto accounts = ws.DB.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  TabWriter table(Out());
  table.Write("SLUG\tNAME\tBALANCE\tCUR\tTXNS\n");
  for (const auto& a : *accounts) {
    auto balance = ws.DB.Balance(a.ID);
    if (!balance)
      return std::unexpected(balance.error());
    auto count = ws.DB.Count(a.ID);
    if (!count)
      return std::unexpected(count.error());
    table.Print("{}\t{}\t{}\t{}\t{}\n", a.Slug, a.Name, model::FormatMinor(*balance, a.MinorDigits),
                a.Currency, *count);
  }
  return table.Flush();
}

}  // namespace

Status cmdAccounts(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("accounts");
  std::string formatName{};
  declareFormat(flags, formatName);
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  auto format = ParseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  if (*format != Format::Text)
    return withWorkspace(root, [&](Workspace& ws) { return listAccountRecords(ws, *format); });
  return withWorkspace(root, listAccounts);
}

}  // namespace orvex::cli
