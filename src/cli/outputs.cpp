// Machine-readable records carry every amount twice: as the exact decimal
// text in the account's digits and as the integer of minor units. The chart
// takes its width from $COLUMNS or the terminal, UTF-8 from the locale
// variables and colour from the terminal unless NO_COLOR is set.
#include "cli/outputs.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "base/utf8.h"
#include "cli/io.h"
#include "cli/pairs.h"
#include "cli/tabwriter.h"
#include "model/listing.h"
#include "model/model.h"
#include "report/byperiod.h"
#include "report/chart.h"
#include "report/report.h"
#include "tui/tui.h"

namespace orvex::cli {

namespace {


// A string_view cannot be built from a null pointer, hence the test. The view points into the
// process environment and holds only until the variable is changed.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// COLUMNS wins when it is all digits and above zero; otherwise the terminal is asked, and 80
// remains when standard output is no terminal or reports no width.
int chartWidth() {
  const std::string_view columns = env("COLUMNS");
  int width = 0;
  for (char c : columns) {
    // The size is tested before the next digit is added, so the value stays at or below 100009 and
    // cannot overflow. "120" grows 1, 12, 120; "120x" falls back to 0 and so to the terminal.
    if (c < '0' || c > '9' || width > 10000) {
      width = 0;
      break;
    }
    width = width * 10 + (c - '0');
  }
  if (width > 0)
    return width;
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return 80;
}

// The first of LC_ALL, LC_CTYPE and LANG that is set decides.
bool localeIsUTF8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string_view v = env(name);
    if (v.empty())
      continue;
    // Only ASCII letters are lowered, by hand, so the result does not depend on the C locale:
    // en_US.UTF-8 becomes en_us.utf-8. With LC_ALL=C the answer is false even if LANG names UTF-8.
    std::string lower;
    for (char c : v)
      lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

bool colourWanted() {
  return env("NO_COLOR").empty() && isatty(STDOUT_FILENO);
}

// Runs fn on the filter's transactions. fn returns either nothing or a Status, whose failure makes
// the callback return false. That failure is kept aside and returned at the end, after the read's
// own error, because a reading that was stopped early need not count as failed.
template <class F>
Status eachOf(Workspace& ws, const store::Filter& filter, F&& fn) {
  Status failed;
  auto read = ws.DB.EachTransaction(filter, [&](const model::Transaction& t) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const model::Transaction&>>) {
      fn(t);
    } else {
      failed = fn(t);  // a sum that stops the reading
    }
    return failed.has_value();
  });
  if (!read)
    return read;
  return failed;
}

}  // namespace

Status listTransactionRecords(std::ostream& out, Workspace& ws, const store::Filter& filter,
                              Format format) {
  // Names and values both follow kListedFields, which keeps header and cells aligned and gives Row
  // the count it demands.
  std::vector<std::string_view> names;
  for (const model::ListedField& f : model::kListedFields)
    names.push_back(f.Name);
  RecordWriter w(out, format, std::move(names));
  // The values in row may view the strings in scratch, one per field, so scratch must stay
  // unchanged until Row returns.
  std::array<std::string, model::kListedCount> scratch;
  std::array<Value, model::kListedCount> row;
  auto read = eachOf(ws, filter, [&](const model::Transaction& t) {
    for (std::size_t i = 0; i < model::kListedCount; ++i)
      row[i] = model::kListedFields[i].Record(t, scratch[i]);
    return w.Row(row);
  });
  // On failure Finish is not called: rows already written stay, and a JSON array is left open.
  if (!read)
    return read;
  w.Finish();
  return {};
}

Result<std::vector<AccountLine>> accountLines(Workspace& ws) {
  auto accounts = ws.DB.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  // The kept sums, when the index holds them, else one pass per account.
  auto sums = ws.DB.AllSums();
  if (!sums)
    return std::unexpected(sums.error());
  auto statements = ws.DB.Statements();
  if (!statements)
    return std::unexpected(statements.error());
  const auto stated = model::LastStatedBalances(*statements);
  std::vector<AccountLine> lines;
  lines.reserve(accounts->size());
  for (auto& a : *accounts) {
    // Looked up before a is moved into the line below; after that the ID must come from l.Account.
    const store::AccountSums s = (*sums)[a.ID];  // none: no rows
    AccountLine& l = lines.emplace_back(AccountLine{std::move(a), s.Balance, s.Count});
    auto it = stated.find(l.Account.ID);
    // Without a stated balance the difference stays 0, so a reader must test Stated before taking
    // the zero for agreement.
    if (it == stated.end())
      continue;
    l.Stated = it->second;
    auto after = ws.DB.SumAfter(l.Account.ID, l.Stated->Date);
    if (!after)
      return std::unexpected(after.error());
    // The statement speaks for its own date, so the rows after it are first taken off the balance.
    // With a balance of 10000, of which 1500 came later, and 8700 stated, the difference is 8700 -
    // 8500 = 200; a positive result means the rows fall short of the statement.
    l.StatedDifference = l.Stated->Amount - (l.Balance - *after);
  }
  return lines;
}

Status listAccountRecords(std::ostream& out, Workspace& ws, Format format) {
  // Gathered before the writer exists, because its constructor already prints the CSV or TSV
  // header.
  auto lines = accountLines(ws);
  if (!lines)
    return std::unexpected(lines.error());
  RecordWriter w(out, format,
                 {"slug", "name", "balance", "balance_minor", "currency", "digits", "transactions",
                  "stated_balance", "stated_balance_minor", "stated_on", "stated_difference",
                  "stated_difference_minor"});
  for (const AccountLine& l : *lines) {
    const model::Account& a = l.Account;
    const std::string balance = model::FormatMinor(l.Balance, a.MinorDigits);
    // Declared outside the if because row views these strings until Row has written them.
    std::string stated, difference;
    // Positions follow the header list above. The last five start as null and are filled together,
    // at indexes 7 to 11, when a stated balance exists.
    std::array<Value, 12> row = {std::string_view(a.Slug),
                                 std::string_view(a.Name),
                                 std::string_view(balance),
                                 l.Balance,
                                 std::string_view(a.Currency),
                                 int64_t{a.MinorDigits},
                                 l.Count,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
    if (l.Stated) {
      stated = model::FormatMinor(l.Stated->Amount, a.MinorDigits);
      difference = model::FormatMinor(l.StatedDifference, a.MinorDigits);
      row[7] = std::string_view(stated);
      row[8] = l.Stated->Amount;
      row[9] = std::string_view(l.Stated->Date);
      row[10] = std::string_view(difference);
      row[11] = l.StatedDifference;
    }
    auto written = w.Row(row);
    if (!written)
      return written;
  }
  w.Finish();
  return {};
}

namespace {

// The fields of a report record after its leading ones.
constexpr std::array<std::string_view, 10> kSumFields = {
    "tag", "currency", "out", "out_minor", "in", "in_minor", "net", "net_minor", "count", "digits"};

// Appends the ten kSumFields values to whatever leading values row already holds, then writes it.
// The parameters take in before out, but the record puts out first. The net is in - out: 5000 in
// and 7250 out give -2250.
Status sumRecord(RecordWriter& w, std::vector<Value>& row, std::string_view tag,
                 std::string_view currency, int64_t in, int64_t out, int64_t count, int digits,
                 std::array<std::string, 3>& texts) {
  // The strings are set before views of them enter row. They belong to the caller, so the views
  // left in row stay valid after the return, until the next call overwrites them.
  texts = {model::FormatMinor(out, digits), model::FormatMinor(in, digits),
           model::FormatMinor(in - out, digits)};
  for (Value v : std::initializer_list<Value>{
           tag, currency, std::string_view(texts[0]), out, std::string_view(texts[1]), in,
           std::string_view(texts[2]), in - out, count, int64_t{digits}})
    row.push_back(v);
  return w.Row(row);
}

}  // namespace

Result<std::vector<report::TagTotal>> reportTagRows(Workspace& ws, const store::Filter& filter) {
  // Every row, or every row of one account: the index's kept sums answer
  // without reading the rows.
  const bool whole = filter.Month.empty() && filter.From.empty() && filter.To.empty() &&
                     model::NormalizeDescription(filter.Search).empty() && !filter.Untagged &&
                     filter.Tag.empty() && filter.Currency.empty() && !filter.Transfers &&
                     !filter.MoneyIn && filter.Limit <= 0 && filter.Skip == 0 && !filter.MaxID &&
                     !filter.MinID && !filter.After;
  // The account is left out of the test above because KeptTagRows takes it as an argument. When
  // that call succeeds but holds no rows, the transactions are read and summed below instead.
  if (whole) {
    auto kept = tui::KeptTagRows(ws.DB, filter.AccountSlug, false);
    if (!kept)
      return std::unexpected(kept.error());
    if (*kept)
      return std::move(**kept);
  }
  report::Grouper groups;
  auto read = eachOf(ws, filter, [&](const model::Transaction& t) { return groups.Add(t); });
  if (!read)
    return std::unexpected(read.error());
  return groups.Rows();
}

Status reportRecords(std::ostream& out, Workspace& ws, const store::Filter& filter, Format format) {
  auto rows = reportTagRows(ws, filter);
  if (!rows)
    return std::unexpected(rows.error());
  RecordWriter w(out, format, {kSumFields.begin(), kSumFields.end()});
  std::vector<Value> row;
  std::array<std::string, 3> texts;
  for (const auto& r : *rows) {
    // sumRecord only appends, so the last record must be cleared first.
    row.clear();
    auto written = sumRecord(w, row, r.Tag, r.Currency, r.In, r.Out, r.Count, r.Digits, texts);
    if (!written)
      return written;
  }
  w.Finish();
  return {};
}

namespace {

// The filter's rows summed per tag, currency and period.
Result<report::PeriodTable> periodTable(Workspace& ws, const store::Filter& filter,
                                        const report::Period& columns, report::Granularity by) {
  report::PeriodGrouper groups(by);
  auto read = eachOf(ws, filter, [&](const model::Transaction& t) { return groups.Add(t); });
  if (!read)
    return std::unexpected(read.error());
  return groups.Table(columns);
}

}  // namespace

Status reportByPeriod(std::ostream& out, Workspace& ws, const store::Filter& filter,
                      const report::Period& columns, report::Granularity by, Format format) {
  auto made = periodTable(ws, filter, columns, by);
  if (!made)
    return std::unexpected(made.error());
  const report::PeriodTable& table = *made;
  if (format != Format::Text) {
    std::vector<std::string_view> fields{"period"};
    fields.insert(fields.end(), kSumFields.begin(), kSumFields.end());
    RecordWriter w(out, format, fields);
    std::vector<Value> row;
    std::array<std::string, 3> texts;
    for (const auto& r : table.Rows) {
      for (std::size_t i = 0; i < r.Cells.size(); ++i) {
        const report::Cell& c = r.Cells[i];
        // A period without transactions gives no record: a tag seen in 2 of 12 periods yields 2
        // records, not 12.
        if (c.Count == 0)
          continue;
        // assign drops the previous record and leaves just the period; with the ten values of
        // sumRecord that makes the eleven the header has.
        row.assign({std::string_view(table.Periods[i])});
        auto written = sumRecord(w, row, r.Tag, r.Currency, c.In, c.Out, c.Count, r.Digits, texts);
        if (!written)
          return written;
      }
    }
    w.Finish();
    return {};
  }
  TabWriter text(out);
  std::string heading = "TAG\tCUR\t";
  for (const auto& p : table.Periods)
    heading += p + "\t";
  text.Write(heading + "TOTAL\tAVG\n");
  // Fills the heading's columns in order: label, currency, one net amount per period, total and
  // average. Tag rows and total rows share it, so both stay aligned with the heading.
  auto row = [&](std::string_view label, const report::PeriodRow& r) {
    std::string line = fmt::format("{}\t{}\t", Printable(label), Printable(r.Currency));
    for (const report::Cell& c : r.Cells)
      line += model::FormatMinor(c.Net(), r.Digits) + "\t";
    line += model::FormatMinor(r.Total.Net(), r.Digits) + "\t" +
            model::FormatMinor(r.AverageNet(), r.Digits) + "\n";
    text.Write(line);
  };
  for (const auto& r : table.Rows)
    row(r.Tag, r);
  for (const auto& r : table.Totals)
    row("TOTAL", r);
  // Asked before the flush, so a failure here returns without flushing the table or writing the
  // footnote.
  auto unpaired = unpairedTransfers(ws, filter);
  if (!unpaired)
    return std::unexpected(unpaired.error());
  auto flushed = text.Flush();
  if (!flushed)
    return flushed;
  out << "\n" << transfersFootnote(*unpaired) << "\n";
  return {};
}

Status reportChart(Workspace& ws, const store::Filter& filter, const report::Period& columns,
                   report::Granularity by) {
  auto made = periodTable(ws, filter, columns, by);
  if (!made)
    return std::unexpected(made.error());
  const report::PeriodTable& table = *made;
  // The last query that can fail runs before the first line is printed, so an error leaves no
  // partial chart.
  auto unpaired = unpairedTransfers(ws, filter);
  if (!unpaired)
    return std::unexpected(unpaired.error());
  const std::string_view unit = by == report::Granularity::Month     ? "month"
                                : by == report::Granularity::Quarter ? "quarter"
                                                                     : "year";
  // Worked out once, so all charts share one width and style. The terminal checks look at the
  // process's standard output even while Out() is captured.
  const report::ChartStyle style{
      .Width = chartWidth(), .UTF8 = localeIsUTF8(), .Colour = colourWanted()};
  bool first = true;
  for (const auto& total : table.Totals) {
    report::Chart chart{.Title = fmt::format("{}: spending (out) and income (in) by {}",
                                             Printable(total.Currency), unit),
                        .Digits = total.Digits};
    for (std::size_t i = 0; i < total.Cells.size(); ++i)
      chart.Bars.push_back({table.Periods[i], total.Cells[i].Out, total.Cells[i].In});
    if (!first)
      Out() << '\n';
    first = false;
    for (const auto& l : report::RenderChart(chart, style))
      Out() << l << '\n';
  }
  Out() << "\n" << transfersFootnote(*unpaired) << "\n";
  return {};
}

}  // namespace orvex::cli
