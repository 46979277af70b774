// The ls command: the transactions of the index that a filter selects, newest
// first, in a narrow or a wide table.
#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/outputs.h"
#include "cli/periods.h"
#include "cli/tabwriter.h"
#include "cli/txntable.h"
#include "cli/workspace.h"
#include "model/model.h"

namespace orvex::cli {

namespace {

// Rows are streamed from the index into the table: only the table's text is
// held, not the transactions.
Status listTransactions(Workspace& ws, const store::Filter& filter, bool wide, bool why) {
  TabWriter table(Out());
  // The table takes a pointer to the workspace's engine only for --why; null leaves the
  // explanations out. The engine belongs to ws, which outlives the table here.
  TxnTable rows(table, {.Wide = wide, .Why = why ? &ws.Engine : nullptr});
  // Counted while the rows stream past, since no list is kept whose size could be asked for at the
  // end.
  std::size_t count = 0;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    ++count;
    rows.Row(t);
    return true;
  });
  // A read that fails partway returns before the flush and the count, so no total is printed for a
  // partial listing.
  if (!read)
    return read;
  // The table has to be flushed before the count is written straight to the same output, or the
  // count could come out ahead of the rows it sums up.
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  Out() << fmt::format("\n{}\n", Counted(count, "transaction", "transactions"));
  return {};
}

}  // namespace

Status cmdLs(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("ls");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  std::string month{};
  flags.Month(month, "only this month (YYYY-MM)");
  std::string search{};
  flags.String(search, "search", "only descriptions containing this text");
  bool untagged = false;
  flags.Bool(untagged, "untagged", "only transactions with no effective tag");
  int64_t limit = 0;
  flags.Count(limit, "limit", "maximum rows (0 = no limit)");
  bool wide = false;
  flags.Bool(wide, "wide", "also show type, counterparty and reported balance");
  bool why = false;
  flags.Bool(why, "why", "also show where each tag and transfer mark comes from");
  RangeFlags range;
  range.Declare(flags);
  std::string formatName{};
  declareFormat(flags, formatName);
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  // The range is settled, and the format after it, before the workspace is opened, so a bad flag
  // value fails without touching the index.
  auto period = range.Resolve(month, report::Today());
  if (!period)
    return std::unexpected(period.error());
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  store::Filter filter{.AccountSlug = account,
                       .Untagged = untagged,
                       .Month = month,
                       .Search = search,
                       .Limit = limit};
  applyPeriod(*period, filter);
  return withWorkspace(root, [&](Workspace& ws) -> Status {
    if (auto known = knownAccount(ws, account); !known)
      return known;
    // The wide and why flags shape the text table alone; the record formats are handed neither of
    // them.
    if (*format != Format::Text)
      return listTransactionRecords(Out(), ws, filter, *format);
    return listTransactions(ws, filter, wide, why);
  });
}

}  // namespace orvex::cli
