// The report command: spending and income per tag and currency, then one
// total per currency; transfers between own accounts are left out.
#include <optional>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/outputs.h"
#include "cli/pairs.h"
#include "cli/periods.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "model/model.h"
#include "report/period.h"
#include "report/report.h"

namespace orvex::cli {

namespace {

Status printReport(Workspace& ws, const store::Filter& filter) {
  // Rows, totals and unpaired transfers are all obtained before the first line is written, so a
  // failure in any of them leaves no half-printed report.
  auto made = reportTagRows(ws, filter);
  if (!made)
    return std::unexpected(made.error());
  const auto& rows = *made;
  auto totals = report::Totals(rows);
  if (!totals)
    return std::unexpected(totals.error());
  auto unpaired = unpairedTransfers(ws, filter);
  if (!unpaired)
    return std::unexpected(unpaired.error());
  TabWriter table(Out());
  table.Write("TAG\tCUR\tOUT\tIN\tNET\tN\n");
  for (const auto& r : rows) {
    // Amounts are formatted with the row's own digits, since the currencies in one table may
    // differ in how many they have.
    table.Print("{}\t{}\t{}\t{}\t{}\t{}\n", Printable(r.Tag), Printable(r.Currency),
                model::FormatMinor(r.Out, r.Digits), model::FormatMinor(r.In, r.Digits),
                model::FormatMinor(r.Net(), r.Digits), r.Count);
  }
  for (const auto& t : *totals) {
    // The last cell stays empty, as a total carries no count; its tab is still written so that the
    // line has the same six columns as the rows above.
    table.Print("TOTAL\t{}\t{}\t{}\t{}\t\n", Printable(t.Currency),
                model::FormatMinor(t.Out, t.Digits), model::FormatMinor(t.In, t.Digits),
                model::FormatMinor(t.Net(), t.Digits));
  }
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  Out() << "\n" << transfersFootnote(*unpaired) << "\n";
  return {};
}

}  // namespace

Status cmdReport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("report");
  std::string month{};
  flags.Month(month, "only this month (YYYY-MM)");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  RangeFlags range;
  range.Declare(flags);
  std::string by{};
  flags.String(by, "by", "one column per month, quarter or year");
  bool chart = false;
  flags.Bool(chart, "chart", "draw spending and income per period as bars");
  std::string formatName{};
  declareFormat(flags, formatName);
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  auto period = range.Resolve(month, report::Today());
  if (!period)
    return std::unexpected(period.error());
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  if (chart && *format != Format::Text)
    return Fail("--chart draws text and cannot be combined with --format");
  // Unset means that --by was not given, which differs from any chosen value: it selects the plain
  // report, or the default of a chart.
  std::optional<report::Granularity> granularity;
  if (!by.empty()) {
    auto g = report::ParseGranularity(by);
    if (!g)
      return std::unexpected(g.error());
    granularity = *g;
  }
  store::Filter filter{.AccountSlug = account, .Month = month};
  applyPeriod(*period, filter);
  // The columns span the range asked for; a month is its own range.
  report::Period columns = *period;
  // Day 31 is used whatever the length of the month: 2024-02 gives 2024-02-01 to 2024-02-31.
  // Compared as text, no day of the month sorts after that bound.
  if (!month.empty())
    columns = {month + "-01", month + "-31"};
  return withWorkspace(root, [&](Workspace& ws) -> Status {
    if (auto known = knownAccount(ws, account); !known)
      return known;
    // A chart comes first because it accepts --by too and falls back to months without it. Testing
    // the granularity first would turn a chart with --by into a table.
    if (chart)
      return reportChart(ws, filter, columns, granularity.value_or(report::Granularity::Month));
    // This takes text and record formats alike, so it has to precede the format test, which would
    // otherwise drop the columns.
    if (granularity)
      return reportByPeriod(Out(), ws, filter, columns, *granularity, *format);
    if (*format != Format::Text)
      return reportRecords(Out(), ws, filter, *format);
    return printReport(ws, filter);
  });
}

}  // namespace orvex::cli
