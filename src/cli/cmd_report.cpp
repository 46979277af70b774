// The report command: spending and income per tag and currency, then one
// total per currency; transfers between own accounts are left out.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "model/model.h"
#include "report/report.h"

namespace orvex::cli {

namespace {

Status printReport(Workspace& ws, const store::Filter& filter) {
  report::Grouper groups;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    groups.Add(t);
    return true;
  });
  if (!read)
    return read;
  const auto rows = groups.Rows();
  TabWriter table(Out());
  table.Write("TAG\tCUR\tOUT\tIN\tNET\tN\n");
  for (const auto& r : rows) {
    table.Print("{}\t{}\t{}\t{}\t{}\t{}\n", r.Tag, r.Currency, model::FormatMinor(r.Out, r.Digits),
                model::FormatMinor(r.In, r.Digits), model::FormatMinor(r.Net(), r.Digits), r.Count);
  }
  for (const auto& t : report::Totals(rows)) {
    table.Print("TOTAL\t{}\t{}\t{}\t{}\t\n", t.Currency, model::FormatMinor(t.Out, t.Digits),
                model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits));
  }
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  Out() << "\ntransfers between own accounts are excluded\n";
  return {};
}

}  // namespace

Status cmdReport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("report");
  std::string month{};
  flags.String(month, "month", "only this month (YYYY-MM)");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  const store::Filter filter{.AccountSlug = account, .Month = month};
  return withWorkspace(root, [&](Workspace& ws) { return printReport(ws, filter); });
}

}  // namespace orvex::cli
