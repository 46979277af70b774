// Sums per (currency, tag, bucket) in ordered maps: the number of distinct
// keys is small (tags times periods), so the cost per transaction is a
// couple of lookups with no allocation once a key exists.
#include "report/byperiod.h"

#include <algorithm>

#include "base/quote.h"

namespace orvex::report {

namespace {

constexpr std::string_view kUntagged = "(untagged)";

// c += more, or false when a sum would not fit.
bool addTo(Cell& c, const Cell& more) {
  return !__builtin_add_overflow(c.In, more.In, &c.In) &&
         !__builtin_add_overflow(c.Out, more.Out, &c.Out) &&
         !__builtin_add_overflow(c.Count, more.Count, &c.Count);
}

std::unexpected<Error> beyondRange(const std::string& tag, const std::string& currency) {
  if (tag.empty())
    return Failf("total of {} exceeds the representable range", currency);
  return Failf("total of {} in {} exceeds the representable range", Quote(tag), currency);
}

}  // namespace

int64_t PeriodRow::AverageNet() const {
  if (Cells.empty())
    return 0;
  const int64_t n = static_cast<int64_t>(Cells.size());
  const int64_t net = Total.Net();
  // Rounded from quotient and remainder, so that no sum can overflow.
  const int64_t q = net / n;
  const int64_t r = net % n;
  if (r >= 0 ? r >= n - r : -r >= n + r)
    return r >= 0 ? q + 1 : q - 1;
  return q;
}

Status PeriodGrouper::Add(const model::Transaction& t) {
  if (t.IsTransfer())
    return {};
  const std::string_view tag = t.Tag().empty() ? kUntagged : std::string_view(t.Tag());
  // Keys are built only when new; the common case finds an existing row.
  auto key = std::pair<std::string, std::string>(t.Currency, tag);
  Acc& acc = rows_[std::move(key)];
  acc.digits = t.MinorDigits;
  const std::string bucket = BucketOf(t.Date, granularity_);
  Cell& c = acc.cells[bucket];
  // Out grows by -amount, which itself overflows for the smallest amount.
  const bool fits = t.AmountMinor < 0 ? !__builtin_sub_overflow(c.Out, t.AmountMinor, &c.Out)
                                      : !__builtin_add_overflow(c.In, t.AmountMinor, &c.In);
  if (!fits)
    return beyondRange(std::string(tag), t.Currency);
  ++c.Count;
  if (first_.empty() || t.Date < first_)
    first_ = t.Date;
  if (last_.empty() || t.Date > last_)
    last_ = t.Date;
  return {};
}

Result<PeriodTable> PeriodGrouper::Table(const Period& period) const {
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
      if (!addTo(row.Cells[it->second], cell) || !addTo(row.Total, cell))
        return beyondRange(row.Tag, row.Currency);
    }
    PeriodRow& total = totals[key.first];
    if (total.Cells.empty()) {
      total = {.Currency = key.first, .Digits = acc.digits};
      total.Cells.resize(table.Periods.size());
    }
    for (std::size_t i = 0; i < row.Cells.size(); ++i) {
      if (!addTo(total.Cells[i], row.Cells[i]))
        return beyondRange("", row.Currency);
    }
    if (!addTo(total.Total, row.Total))
      return beyondRange("", row.Currency);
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
