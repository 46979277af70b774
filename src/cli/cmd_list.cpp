// The read-only commands: ls lists transactions, accounts lists every
// account of the index with its balance and number of transactions, report
// prints spending and income per tag and currency.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "model/model.h"
#include "report/report.h"

namespace orvex::cli {

namespace {

// Rows are streamed from the index into the table: only the table's text is
// held, not the transactions.
Status listTransactions(Workspace& ws, const store::Filter& filter, bool wide) {
  TabWriter table(Out());
  // Header and rows must agree in number and order of columns: ten when wide, seven otherwise. A
  // new column has to be added in both places, here and in the callback.
  if (wide) {
    table.Write("DATE\tACCOUNT\tAMOUNT\tCUR\tBALANCE\tTAG\tT\tTYPE\tCOUNTERPARTY\tDESCRIPTION\n");
  } else {
    table.Write("DATE\tACCOUNT\tAMOUNT\tCUR\tTAG\tT\tDESCRIPTION\n");
  }
  // Counted in the callback because the rows are not kept, so there is no list whose size could be
  // taken afterwards.
  std::size_t count = 0;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    ++count;
    const char* transfer = t.IsTransfer() ? "T" : "";
    if (wide) {
      // A transaction without a reported balance gets an empty cell, which keeps it distinct from
      // a reported balance of zero.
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
  // A failed read returns before the flush and the total, so a list cut short is never summed up
  // as if it were complete.
  if (!read)
    return read;
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  // Comes after the flush so that it stands below the table. With no matching rows the header is
  // followed by "0 transactions".
  Out() << fmt::format("\n{} transactions\n", count);
  return {};
}

Status listAccounts(Workspace& ws) {
  auto accounts = ws.DB.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  TabWriter table(Out());
  table.Write("SLUG\tNAME\tBALANCE\tCUR\tTXNS\n");
  for (const auto& a : *accounts) {
    // Balance and count are asked for separately for each account, and the first failure ends the
    // command before the table is flushed.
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

// Transactions are folded into groups as they are read, so memory grows with the groups and not
// with the transactions.
Status printReport(Workspace& ws, const store::Filter& filter) {
  report::Grouper groups;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    groups.Add(t);
    return true;
  });
  if (!read)
    return read;
  // Kept in a variable because the same rows are used twice: printed one by one, then summed into
  // the totals.
  const auto rows = groups.Rows();
  TabWriter table(Out());
  table.Write("TAG\tCUR\tOUT\tIN\tNET\tN\n");
  for (const auto& r : rows) {
    table.Print("{}\t{}\t{}\t{}\t{}\t{}\n", r.Tag, r.Currency, model::FormatMinor(r.Out, r.Digits),
                model::FormatMinor(r.In, r.Digits), model::FormatMinor(r.Net(), r.Digits), r.Count);
  }
  // The totals are one line per currency, since amounts in different currencies cannot be added.
  // The last cell, under N, stays empty.
  for (const auto& t : report::Totals(rows)) {
    table.Print("TOTAL\t{}\t{}\t{}\t{}\t\n", t.Currency, model::FormatMinor(t.Out, t.Digits),
                model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits));
  }
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  // Printed on every successful report, even one without rows, so that the figures are not taken
  // for all movements of an account.
  Out() << "\ntransfers between own accounts are excluded\n";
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
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  // The flag values are passed on as given: an account or month is not checked here, and a flag
  // left out arrives as an empty string, false or 0.
  const store::Filter filter{.AccountSlug = account,
                             .Untagged = untagged,
                             .Month = month,
                             .Search = search,
                             .Limit = limit};
  return withWorkspace(root, [&](Workspace& ws) { return listTransactions(ws, filter, wide); });
}

Status cmdAccounts(const std::string& root, std::span<const std::string>) {
  return withWorkspace(root, listAccounts);
}

Status cmdReport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("report");
  std::string month{};
  flags.String(month, "month", "only this month (YYYY-MM)");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  // Only account and month narrow the report; the other filter fields keep their defaults. Both
  // the groups and the totals cover just the rows that pass.
  const store::Filter filter{.AccountSlug = account, .Month = month};
  return withWorkspace(root, [&](Workspace& ws) { return printReport(ws, filter); });
}

}  // namespace orvex::cli
