// Sums per (currency, tag, bucket) in ordered maps: the number of distinct
// keys is small (tags times periods), so the cost per transaction is a
// couple of lookups with no allocation once a key exists.
#include "report/byperiod.h"

#include <algorithm>

namespace orvex::report {

namespace {

constexpr std::string_view kUntagged = "(untagged)";

void addTo(Cell& c, const Cell& more) {
  c.In += more.In;
  c.Out += more.Out;
  c.Count += more.Count;
}

}  // namespace

int64_t PeriodRow::AverageNet() const {
  if (Cells.empty())
    return 0;
  const int64_t n = static_cast<int64_t>(Cells.size());
  const int64_t net = Total.Net();
  const int64_t half = net >= 0 ? n / 2 : -(n / 2);
  return (net + half) / n;
}

void PeriodGrouper::Add(const model::Transaction& t) {
  if (t.IsTransfer())
    return;
  const std::string_view tag = t.Tag().empty() ? kUntagged : std::string_view(t.Tag());
  // Keys are built only when new; the common case finds an existing row.
  auto key = std::pair<std::string, std::string>(t.Currency, tag);
  Acc& acc = rows_[std::move(key)];
  acc.digits = t.MinorDigits;
  const std::string bucket = BucketOf(t.Date, granularity_);
  Cell& c = acc.cells[bucket];
  if (t.AmountMinor < 0) {
    c.Out += -t.AmountMinor;
  } else {
    c.In += t.AmountMinor;
  }
  ++c.Count;
  if (first_.empty() || t.Date < first_)
    first_ = t.Date;
  if (last_.empty() || t.Date > last_)
    last_ = t.Date;
}

PeriodTable PeriodGrouper::Table(const Period& period) const {
  PeriodTable table;
  if (rows_.empty() && period.From.empty() && period.To.empty())
    return table;
  const std::string& first = period.From.empty() ? first_ : period.From;
  const std::string& last = period.To.empty() ? last_ : period.To;
  if (first.empty() || last.empty())
    return table;
  table.Periods = BucketRange(first, last, granularity_);
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < table.Periods.size(); ++i)
    column[table.Periods[i]] = i;

  std::map<std::string, PeriodRow> totals;
  for (const auto& [key, acc] : rows_) {
    PeriodRow row{.Tag = key.second, .Currency = key.first, .Digits = acc.digits};
    row.Cells.resize(table.Periods.size());
    for (const auto& [bucket, cell] : acc.cells) {
      auto it = column.find(bucket);
      if (it == column.end())
        continue;  // outside the period's columns
      addTo(row.Cells[it->second], cell);
      addTo(row.Total, cell);
    }
    PeriodRow& total = totals[key.first];
    if (total.Cells.empty()) {
      total = {.Currency = key.first, .Digits = acc.digits};
      total.Cells.resize(table.Periods.size());
    }
    for (std::size_t i = 0; i < row.Cells.size(); ++i)
      addTo(total.Cells[i], row.Cells[i]);
    addTo(total.Total, row.Total);
    table.Rows.push_back(std::move(row));
  }
  std::sort(table.Rows.begin(), table.Rows.end(), [](const PeriodRow& a, const PeriodRow& b) {
    if (a.Currency != b.Currency)
      return a.Currency < b.Currency;
    if (a.Total.Out != b.Total.Out)
      return a.Total.Out > b.Total.Out;
    return a.Tag < b.Tag;
  });
  for (auto& [currency, total] : totals)
    table.Totals.push_back(std::move(total));
  return table;
}

}  // namespace orvex::report
