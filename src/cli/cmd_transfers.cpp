// The transfers command: the transfers between own accounts paired one to
// one, then the marked rows without another side, the ambiguous ones and
// the unmarked rows that look like the other side of a mark. A failure
// while any marked row has no other side.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/pairs.h"
#include "cli/periods.h"
#include "cli/records.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "report/period.h"

namespace orvex::cli {

namespace {

using transfers::Row;
using transfers::State;

// The rows to show, in the order shown: each pair as its sending side and
// then its receiving side, the pairs by the earlier of their dates, then
// the unpaired, the ambiguous and the unmarked rows by date.
std::vector<const Row*> ordered(const transfers::Pairing& p) {
  // The pointers refer to elements of p.Rows, so the pairing must outlive the result and its Rows
  // must not be resized meanwhile.
  std::vector<const Row*> out;
  for (const Row& r : p.Rows) {
    if (r.Status != State::Paired)
      continue;
    // A paired row is taken to have Other set, an index into p.Rows, as it is dereferenced here
    // without a check.
    const Row& other = p.Rows[*r.Other];
    // Each pair once, from the side met first.
    if (&other < &r)
      continue;
    // The negative amount is the sending side. With +500 at index 2 and -500 at index 5, the pair
    // is met at index 2, sends is false, and row 5 goes out before row 2. Two zero amounts have no
    // sign to tell them apart, so the row that comes first in p.Rows counts as the sender.
    const bool sends = r.Txn.AmountMinor < 0 || (r.Txn.AmountMinor == 0 && &r < &other);
    out.push_back(sends ? &r : &other);
    out.push_back(sends ? &other : &r);
  }
  // One pass per state groups the rows by state and keeps the order of p.Rows within each group.
  for (State s : {State::Unpaired, State::Ambiguous, State::Unmarked}) {
    for (const Row& r : p.Rows) {
      if (r.Status == s)
        out.push_back(&r);
    }
  }
  return out;
}

Status printTable(const transfers::Pairing& p, const std::vector<const Row*>& rows,
                  const store::Filter& filter) {
  TabWriter table(Out());
  table.Write("STATUS\tACCOUNT\tDATE\tAMOUNT\tCUR\tOTHER\tDESCRIPTION\n");
  // Indexed by the numeric value of State, so each state counted here must have a value from 0 to
  // 3.
  int64_t counts[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = *rows[i];
    const bool shown = inSelection(r.Txn, filter);
    // ordered() pushes both sides of a pair back to back, so the next element is the receiving
    // side. Advancing i consumes it, and the loop never meets it as a row of its own.
    if (r.Status == State::Paired) {
      // A pair is one line: its sending side unless only the other is selected.
      const Row& receiving = *rows[++i];
      const bool other = inSelection(receiving.Txn, filter);
      if (!shown && !other)
        continue;
      ++counts[static_cast<int>(State::Paired)];
      // If the filter selects only the receiving account, line is the receiving row with its own
      // amount and date, and the OTHER column names the sender.
      const Row& line = shown ? r : receiving;
      const Row& far = shown ? receiving : r;
      table.Print("{}\t{}\t{}\t{}\t{}\t{} {}\t{}\n", transfers::StateName(line.Status),
                  Printable(line.Txn.AccountSlug), line.Txn.Date, line.Txn.FormatAmount(),
                  Printable(line.Txn.Currency), Printable(far.Txn.AccountSlug), far.Txn.Date,
                  Printable(line.Txn.Description));
      continue;
    }
    if (!shown)
      continue;
    ++counts[static_cast<int>(r.Status)];
    std::string other;
    // The other side is looked up in p.Rows and shown even when the filter leaves that row out.
    if (r.Other) {
      const Row& o = p.Rows[*r.Other];
      other = fmt::format("{} {}", Printable(o.Txn.AccountSlug), o.Txn.Date);
    }
    table.Print("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", transfers::StateName(r.Status),
                Printable(r.Txn.AccountSlug), r.Txn.Date, r.Txn.FormatAmount(),
                Printable(r.Txn.Currency), other, Printable(r.Txn.Description));
  }
  // The summary goes straight to Out(), so the table has to be flushed first to stand above it.
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  Out() << fmt::format("\n{}, {} unpaired, {} ambiguous, {} unmarked\n",
                       Counted(counts[static_cast<int>(State::Paired)], "pair", "pairs"),
                       counts[static_cast<int>(State::Unpaired)],
                       counts[static_cast<int>(State::Ambiguous)],
                       counts[static_cast<int>(State::Unmarked)]);
  return {};
}

Status printRecords(const transfers::Pairing& p, const std::vector<const Row*>& rows,
                    const store::Filter& filter, Format format) {
  RecordWriter out(Out(), format,
                   {"status", "account", "date", "amount", "amount_minor", "currency",
                    "description", "other_account", "other_date"});
  // Unlike in the table, each side of a pair is a record of its own here, so a pair with both
  // sides selected gives two records.
  for (const Row* r : rows) {
    if (!inSelection(r->Txn, filter))
      continue;
    // The values below hold only views of their texts, so the formatted amount needs a named
    // string that lives until the row is written.
    const std::string amount = r->Txn.FormatAmount();
    Value otherAccount = nullptr;
    Value otherDate = nullptr;
    if (r->Other) {
      const model::Transaction& o = p.Rows[*r->Other].Txn;
      otherAccount = std::string_view(o.AccountSlug);
      otherDate = std::string_view(o.Date);
    }
    // The values must stand in the same order as the column names given to the writer.
    const Value values[] = {transfers::StateName(r->Status),
                            std::string_view(r->Txn.AccountSlug),
                            std::string_view(r->Txn.Date),
                            std::string_view(amount),
                            r->Txn.AmountMinor,
                            std::string_view(r->Txn.Currency),
                            std::string_view(r->Txn.Description),
                            otherAccount,
                            otherDate};
    if (auto written = out.Row(values); !written)
      return written;
  }
  out.Finish();
  return {};
}

}  // namespace

Status cmdTransfers(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("transfers");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  RangeFlags range;
  range.Declare(flags);
  std::string formatName{};
  declareFormat(flags, formatName);
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  auto period = range.Resolve("", report::Today());
  if (!period)
    return std::unexpected(period.error());
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  store::Filter filter{.AccountSlug = account};
  applyPeriod(*period, filter);
  return withWorkspace(root, [&](Workspace& ws) -> Status {
    if (auto known = knownAccount(ws, account); !known)
      return known;
    // Pairing gets no filter, so a transfer whose other side lies in another account or outside
    // the period still counts as paired. The filter only decides what is printed and counted.
    auto pairing = pairTransfers(ws, {.Unmarked = true});
    if (!pairing)
      return std::unexpected(pairing.error());
    const std::vector<const Row*> rows = ordered(*pairing);
    if (*format == Format::Text) {
      auto printed = printTable(*pairing, rows, filter);
      if (!printed)
        return printed;
    } else if (auto printed = printRecords(*pairing, rows, filter, *format); !printed) {
      return printed;
    }
    // Only unpaired rows within the selection make the command fail; ambiguous and unmarked ones
    // are listed without affecting the status.
    const auto unpaired = std::ranges::count_if(rows, [&](const Row* r) {
      return r->Status == State::Unpaired && inSelection(r->Txn, filter);
    });
    // Checked after printing, so the full listing is written even when the command ends in
    // failure.
    if (unpaired > 0)
      return Failf("{} no other side",
                   Counted(unpaired, "marked transfer has", "marked transfers have"));
    return {};
  });
}

}  // namespace orvex::cli
