// Income and spending per (currency, tag) and grand totals per currency, in
// one pass with a hash map and one sort each. Transfers between own accounts
// are left out of every total.
#include "report/report.h"

#include "base/quote.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orvex::report {

namespace {

constexpr std::string_view kUntagged = kUntaggedLabel;

// sum += amount, or false when the result would not fit.
bool addChecked(int64_t& sum, int64_t amount) {
  return !__builtin_add_overflow(sum, amount, &sum);
}

}  // namespace

std::size_t Grouper::KeyHash::operator()(const Key& k) const {
  const std::size_t a = std::hash<std::string_view>{}(k.first);
  const std::size_t b = std::hash<std::string_view>{}(k.second);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

TagTotal& Grouper::rowOf(std::string_view currency, std::string_view tag, int digits) {
  if (tag.empty())
    tag = kUntagged;
  if (auto it = index_.find(Key{currency, tag}); it != index_.end())
    return rows_[it->second];
  rows_.push_back({.Tag = std::string(tag), .Currency = std::string(currency), .Digits = digits});
  // A deque never moves its elements, so the key may view the row's own text.
  TagTotal& row = rows_.back();
  index_.emplace(Key{row.Currency, row.Tag}, rows_.size() - 1);
  return row;
}

Status Grouper::Add(const model::Transaction& t) {
  if (t.IsTransfer())
    return {};
  return add(rowOf(t.Currency, t.Tag(), t.MinorDigits), t.AmountMinor);
}

Status Grouper::Merge(const TagTotal& part) {
  TagTotal& row = rowOf(part.Currency, part.Tag, part.Digits);
  if (!addChecked(row.In, part.In) || !addChecked(row.Out, part.Out) ||
      !addChecked(row.Count, part.Count)) {
    return Failf("total of {} in {} exceeds the representable range", Quote(row.Tag), row.Currency);
  }
  return {};
}

Status Grouper::add(TagTotal& row, int64_t amount) {
  // Out grows by -amount, which itself overflows for the smallest amount.
  const bool fits =
      amount < 0 ? !__builtin_sub_overflow(row.Out, amount, &row.Out) : addChecked(row.In, amount);
  if (!fits) {
    return Failf("total of {} in {} exceeds the representable range", Quote(row.Tag), row.Currency);
  }
  ++row.Count;
  return {};
}

std::vector<TagTotal> Grouper::Rows() const {
  std::vector<TagTotal> rows(rows_.begin(), rows_.end());
  std::sort(rows.begin(), rows.end(), [](const TagTotal& a, const TagTotal& b) {
    if (a.Currency != b.Currency)
      return a.Currency < b.Currency;
    if (a.Out != b.Out)
      return a.Out > b.Out;
    return a.Tag < b.Tag;
  });
  return rows;
}

Result<std::vector<TagTotal>> ByTag(const std::vector<model::Transaction>& txns) {
  Grouper g;
  for (const model::Transaction& t : txns) {
    if (auto st = g.Add(t); !st)
      return std::unexpected(st.error());
  }
  return g.Rows();
}

Result<std::vector<CurrencyTotal>> Totals(const std::vector<TagTotal>& rows) {
  std::vector<CurrencyTotal> totals;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const TagTotal& row : rows) {
    auto [it, created] = index.try_emplace(row.Currency, totals.size());
    if (created)
      totals.push_back({.Currency = row.Currency, .Digits = row.Digits});
    CurrencyTotal& total = totals[it->second];
    if (!addChecked(total.In, row.In) || !addChecked(total.Out, row.Out))
      return Failf("total of {} exceeds the representable range", row.Currency);
  }
  std::sort(totals.begin(), totals.end(),
            [](const CurrencyTotal& a, const CurrencyTotal& b) { return a.Currency < b.Currency; });
  return totals;
}

}  // namespace orvex::report
