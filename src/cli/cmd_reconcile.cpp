// The reconcile command: whether each account's statements together are
// complete. An account that reconciles gets one line; one that does not
// gets its statements in date order with what each states, then one line
// per problem. A failure when any account does not reconcile.
#include <algorithm>

#include "base/utf8.h"
#include "check/reconcile.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/periods.h"
#include "cli/records.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"

namespace orvex::cli {

namespace {

// Only a count of exactly 1 drops the s, so zero reads "0 statements".
std::string plural(std::size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// The text starts with its own space and is empty without statements, so printText can append it
// directly to the count. The start is taken from the first statement, which relies on the list
// being in date order. The end has to be searched for: a statement from 2024-01-01 to 2024-03-31
// followed by one from 2024-02-01 to 2024-02-29 still ends the span at 2024-03-31. Dates written
// year first compare correctly as text.
std::string span(const check::AccountReconciliation& r) {
  if (r.Statements.empty())
    return "";
  std::string to;
  for (const auto& s : r.Statements)
    to = std::max(to, s.End());
  return fmt::format(" from {} to {}", r.Statements.front().Begin(), to);
}

// The verb for the account's statements: "reconcile" or "reconciles".
std::string verb(const check::AccountReconciliation& r, std::string_view plural) {
  // Zero statements take the plural too, to agree with "0 statements".
  if (r.Statements.size() != 1)
    return std::string(plural);
  // An s is enough for "reconcile", but "do" needs its irregular form "does".
  return plural == "do" ? "does" : std::string(plural) + "s";
}

// A dash marks an amount that is not stated, which keeps it apart from a stated zero.
std::string optionalMoney(const std::optional<int64_t>& v, int digits) {
  return v ? model::FormatMinor(*v, digits) : "-";
}

// The problem's line after the slug.
std::string problemLine(const check::Discrepancy& p, int digits) {
  std::string out(check::FindingName(p.Kind));
  if (p.Warning())
    out += " (warning)";
  // One known end is enough to print both, so the other may show as an empty string.
  if (!p.From.empty() || !p.To.empty())
    out += fmt::format(" between {} and {}", p.From, p.To);
  if (p.Amount) {
    // The sign becomes a word and the amount is printed without it: with v = -1250 the line says
    // "extra" and formats 1250, with v = 1250 it says "missing" and formats the same number. Zero
    // falls on the "missing" side.
    const int64_t v = *p.Amount;
    out += fmt::format(", {} {}", v >= 0 ? "missing" : "extra",
                       model::FormatMinor(v >= 0 ? v : -v, digits));
  }
  return out + ": " + p.Detail;
}

Status printText(const std::vector<check::AccountReconciliation>& all) {
  for (const auto& r : all) {
    const int digits = r.Account.MinorDigits;
    const std::string slug = Printable(r.Account.Slug);
    const std::string head =
        fmt::format("{}: {}{}", slug, plural(r.Statements.size(), "statement"), span(r));
    // The cases run from least to most known: no statements, statements without balances, a
    // closing balance to quote, and balances without a closing one. The order matters, because an
    // account without statements must not be described as checked for coverage.
    if (r.Reconciles()) {
      if (r.Statements.empty()) {
        Out() << head << "\n";
      } else if (!r.StatesBalances) {
        Out() << head << ", no balance stated: checked for coverage only\n";
      } else if (r.Closing) {
        Out() << fmt::format("{}, {}: the bank states {} on {}\n", head, verb(r, "reconcile"),
                             model::FormatMinor(*r.Closing, digits), r.ClosingDate);
      } else {
        Out() << head << ", " << verb(r, "reconcile") << "\n";
      }
    } else {
      Out() << head << ", " << verb(r, "do") << " not reconcile:\n";
      TabWriter table(Out());
      table.Write("  FROM\tTO\tOPENING\tCLOSING\tROWS\tSUM\tSTATEMENT\n");
      for (const auto& s : r.Statements) {
        table.Print("  {}\t{}\t{}\t{}\t{}\t{}\t{}\n", s.Begin(), s.End(),
                    optionalMoney(s.Opening, digits), optionalMoney(s.Closing, digits), s.Rows,
                    optionalMoney(s.Sum, digits), Printable(s.Path));
      }
      // The problem lines below bypass the table and go straight to the output, so the table must
      // be flushed first to stay above them.
      if (auto flushed = table.Flush(); !flushed)
        return flushed;
    }
    // This loop stands outside the branch, so problems are listed for an account that reconciles
    // as well; problemLine marks the ones that are only warnings.
    for (const auto& p : r.Problems)
      Out() << slug << ": " << Printable(problemLine(p, digits)) << "\n";
  }
  return {};
}

Status printRecords(const std::vector<check::AccountReconciliation>& all, Format format) {
  // Both row arrays below fill these eight columns by position; a column added or moved here must
  // be changed in both of them.
  RecordWriter w(
      Out(), format,
      {"account", "kind", "from", "to", "amount", "amount_minor", "statement", "detail"});
  for (const auto& r : all) {
    const int digits = r.Account.MinorDigits;
    for (const auto& p : r.Problems) {
      // Kept in a named local because the row is built from a view of it, which must stay valid
      // until the row is written. The same holds for the strings of the summary record further
      // down.
      const std::string amount = p.Amount ? model::FormatMinor(*p.Amount, digits) : "";
      const std::array<Value, 8> row = {std::string_view(r.Account.Slug),
                                        check::FindingName(p.Kind),
                                        std::string_view(p.From),
                                        std::string_view(p.To),
                                        p.Amount ? Value(std::string_view(amount)) : Value(nullptr),
                                        p.Amount ? Value(*p.Amount) : Value(nullptr),
                                        std::string_view(p.Path),
                                        std::string_view(p.Detail)};
      if (auto written = w.Row(row); !written)
        return written;
    }
    // An account that fails is represented by its problem records alone, while one that reconciles
    // gets its summary after any problems it has.
    if (!r.Reconciles())
      continue;
    // One record for an account whose statements hold together: its
    // period and the balance the bank states last.
    std::string from, to;
    // The same period as span computes, but kept as two fields; both stay empty for an account
    // without statements.
    if (!r.Statements.empty()) {
      from = r.Statements.front().Begin();
      for (const auto& s : r.Statements)
        to = std::max(to, s.End());
    }
    const std::string closing = r.Closing ? model::FormatMinor(*r.Closing, digits) : "";
    const std::string detail =
        fmt::format("{}{}", plural(r.Statements.size(), "statement"),
                    r.StatesBalances ? "" : ", no balance stated: checked for coverage only");
    // With a closing balance, the "to" column holds the date of that balance rather than the
    // latest statement end, so that date and amount belong together. A missing balance is written
    // as null in both amount columns, not as zero.
    const std::array<Value, 8> row = {
        std::string_view(r.Account.Slug),
        std::string_view(r.StatesBalances ? "reconciles" : "coverage-only"),
        std::string_view(from),
        std::string_view(r.Closing ? r.ClosingDate : to),
        r.Closing ? Value(std::string_view(closing)) : Value(nullptr),
        r.Closing ? Value(*r.Closing) : Value(nullptr),
        std::string_view(""),
        std::string_view(detail)};
    if (auto written = w.Row(row); !written)
      return written;
  }
  // Called once after the last record, also when there was none; a failed write returns earlier
  // and skips it.
  w.Finish();
  return {};
}

}  // namespace

Status cmdReconcile(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("reconcile");
  std::string account{};
  flags.String(account, "account", "only this account slug");
  std::string formatName{};
  declareFormat(flags, formatName);
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  auto format = parseFormat(formatName);
  if (!format)
    return std::unexpected(format.error());
  return withWorkspace(root, [&](Workspace& ws) -> Status {
    if (auto known = knownAccount(ws, account); !known)
      return known;
    auto all = check::Reconcile(root, ws.DB, ws.Accounts);
    if (!all)
      return std::unexpected(all.error());
    // The check runs over all accounts and the others are dropped afterwards, so they affect
    // neither the output nor the failure count below.
    if (!account.empty())
      std::erase_if(*all, [&](const auto& r) { return r.Account.Slug != account; });
    if (*format == Format::Text) {
      if (auto printed = printText(*all); !printed)
        return printed;
    } else if (auto printed = printRecords(*all, *format); !printed) {
      return printed;
    }
    // Counted only after everything is printed, so a failing account still gets its full report
    // before the command fails.
    const auto failing =
        std::count_if(all->begin(), all->end(), [](const auto& r) { return !r.Reconciles(); });
    if (failing > 0) {
      // Pushes the buffered report out before the failure goes back to the caller, so that an
      // error message cannot overtake it.
      Out().flush();
      return Failf("{} not reconcile", failing == 1 ? std::string("1 account does")
                                                    : fmt::format("{} accounts do", failing));
    }
    return {};
  });
}

}  // namespace orvex::cli
