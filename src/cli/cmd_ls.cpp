// The ls command: the transactions of the index that a filter selects, newest
// first, in a narrow or a wide table.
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

// Rows are streamed from the index into the table: only the table's text is
// held, not the transactions.
Status listTransactions(Workspace& ws, const store::Filter& filter, bool wide) {
  TabWriter table(Out());
  if (wide) {
    table.Write("DATE\tACCOUNT\tAMOUNT\tCUR\tBALANCE\tTAG\tT\tTYPE\tCOUNTERPARTY\tDESCRIPTION\n");
  } else {
    table.Write("DATE\tACCOUNT\tAMOUNT\tCUR\tTAG\tT\tDESCRIPTION\n");
  }
  std::size_t count = 0;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    ++count;
    const char* transfer = t.IsTransfer() ? "T" : "";
    if (wide) {
      const std::string balance =
          t.BalanceMinor ? model::FormatMinor(*t.BalanceMinor, t.MinorDigits) : "";
      table.Print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", t.Date, t.AccountSlug,
                  t.FormatAmount(), t.Currency, balance, t.Tag(), transfer, t.Type, t.Counterparty,
                  t.Description);
    } else {
      table.Print("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", t.Date, t.AccountSlug, t.FormatAmount(),
                  t.Currency, t.Tag(), transfer, t.Description);
    }
    return true;
  });
  if (!read)
    return read;
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  Out() << fmt::format("\n{} transactions\n", count);
  return {};
}

}  // namespace

Status cmdLs(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("ls");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  std::string month{};
  flags.String(month, "month", "only this month (YYYY-MM)");
  std::string search{};
  flags.String(search, "search", "only descriptions containing this text");
  bool untagged = false;
  flags.Bool(untagged, "untagged", "only transactions with no effective tag");
  int64_t limit = 0;
  flags.Int(limit, "limit", "maximum rows (0 = no limit)");
  bool wide = false;
  flags.Bool(wide, "wide", "also show type, counterparty and reported balance");
  RangeFlags range;
  range.Declare(flags);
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
  store::Filter filter{.AccountSlug = account,
                       .Untagged = untagged,
                       .Month = month,
                       .Search = search,
                       .Limit = limit};
  applyPeriod(*period, filter);
  return withWorkspace(root, [&](Workspace& ws) {
    if (*format != Format::Text)
      return listTransactionRecords(ws, filter, *format);
    return listTransactions(ws, filter, wide);
  });
}

}  // namespace orvex::cli
