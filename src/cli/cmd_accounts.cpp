// The accounts command: every account of the index with its balance and its
// number of transactions, transfers included.
#include "base/utf8.h"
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
  auto lines = accountLines(ws);
  if (!lines)
    return std::unexpected(lines.error());
  TabWriter table(Out());
  table.Write("SLUG\tNAME\tBALANCE\tCUR\tTXNS\n");
  for (const AccountLine& l : *lines) {
    const model::Account& a = l.Account;
    table.Print("{}\t{}\t{}\t{}\t{}\n", Printable(a.Slug), Printable(a.Name),
                model::FormatMinor(l.Balance, a.MinorDigits), Printable(a.Currency), l.Count);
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
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  if (*format != Format::Text)
    return withWorkspace(root,
                         [&](Workspace& ws) { return listAccountRecords(Out(), ws, *format); });
  return withWorkspace(root, listAccounts);
}

}  // namespace orvex::cli
