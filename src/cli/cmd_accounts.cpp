// The accounts command: every account of the index with its balance and its
// number of transactions, transfers included, and (--wide) the balance its
// statements state.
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

Status listAccounts(Workspace& ws, bool wide) {
  auto lines = accountLines(ws);
  if (!lines)
    return std::unexpected(lines.error());
  TabWriter table(Out());
  table.Write(wide ? "SLUG\tNAME\tBALANCE\tCUR\tTXNS\tSTATED\tON\tDIFFERENCE\n"
                   : "SLUG\tNAME\tBALANCE\tCUR\tTXNS\n");
  for (const AccountLine& l : *lines) {
    const model::Account& a = l.Account;
    table.Print("{}\t{}\t{}\t{}\t{}", Printable(a.Slug), Printable(a.Name),
                model::FormatMinor(l.Balance, a.MinorDigits), Printable(a.Currency), l.Count);
    if (wide && l.Stated) {
      // The difference shows only where the rows and the bank part.
      table.Print(
          "\t{}\t{}\t{}", model::FormatMinor(l.Stated->Amount, a.MinorDigits), l.Stated->Date,
          l.StatedDifference == 0 ? std::string()
                                  : "! " + model::FormatMinor(l.StatedDifference, a.MinorDigits));
    } else if (wide) {
      table.Write("\t-\t-\t");
    }
    table.Write("\n");
  }
  return table.Flush();
}

}  // namespace

Status cmdAccounts(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("accounts");
  bool wide = false;
  flags.Bool(wide, "wide", "also show the balance the statements state last, and its date");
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
  return withWorkspace(root, [&](Workspace& ws) { return listAccounts(ws, wide); });
}

}  // namespace orvex::cli
