// Income and spending per (currency, tag) and grand totals per currency, in
// one pass with a hash map and one sort each. Transfers between own accounts
// are left out of every total.
#include "report/report.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orvex::report {

namespace {

constexpr std::string_view kUntagged = "(untagged)";

}  // namespace

std::size_t Grouper::KeyHash::operator()(const Key& k) const {
  const std::size_t a = std::hash<std::string_view>{}(k.first);
  const std::size_t b = std::hash<std::string_view>{}(k.second);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

void Grouper::Add(const model::Transaction& t) {
  if (t.IsTransfer())
    return;
  const std::string_view tag = t.Tag().empty() ? kUntagged : std::string_view(t.Tag());
  if (auto it = index_.find(Key{t.Currency, tag}); it != index_.end()) {
    add(rows_[it->second], t.AmountMinor);
    return;
  }
  rows_.push_back({.Tag = std::string(tag), .Currency = t.Currency, .Digits = t.MinorDigits});
  // A deque never moves its elements, so the key may view the row's own text.
  const TagTotal& row = rows_.back();
  index_.emplace(Key{row.Currency, row.Tag}, rows_.size() - 1);
  add(rows_.back(), t.AmountMinor);
}

void Grouper::add(TagTotal& row, int64_t amount) {
  if (amount < 0) {
    row.Out += -amount;
  } else {
    row.In += amount;
  }
  ++row.Count;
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

std::vector<TagTotal> ByTag(const std::vector<model::Transaction>& txns) {
  Grouper g;
  for (const model::Transaction& t : txns)
    g.Add(t);
  return g.Rows();
}

std::vector<CurrencyTotal> Totals(const std::vector<TagTotal>& rows) {
  std::vector<CurrencyTotal> totals;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const TagTotal& row : rows) {
    auto [it, created] = index.try_emplace(row.Currency, totals.size());
    if (created)
      totals.push_back({.Currency = row.Currency, .Digits = row.Digits});
    CurrencyTotal& total = totals[it->second];
    total.In += row.In;
    total.Out += row.Out;
  }
  std::sort(totals.begin(), totals.end(),
            [](const CurrencyTotal& a, const CurrencyTotal& b) { return a.Currency < b.Currency; });
  return totals;
}

}  // namespace orvex::report
