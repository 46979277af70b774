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

// Keys are views into the input (or the literal above), which outlives the
// call, so grouping allocates nothing per transaction.
using Key = std::pair<std::string_view, std::string_view>;

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    const std::size_t a = std::hash<std::string_view>{}(k.first);
    const std::size_t b = std::hash<std::string_view>{}(k.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

}  // namespace

std::vector<TagTotal> ByTag(const std::vector<model::Transaction>& txns) {
  std::vector<TagTotal> rows;
  std::unordered_map<Key, std::size_t, KeyHash> index;
  for (const model::Transaction& t : txns) {
    if (t.IsTransfer())
      continue;
    const std::string_view tag = t.Tag().empty() ? kUntagged : std::string_view(t.Tag());
    auto [it, created] = index.try_emplace(Key{t.Currency, tag}, rows.size());
    if (created) {
      rows.push_back({.Tag = std::string(tag), .Currency = t.Currency, .Digits = t.MinorDigits});
    }
    TagTotal& row = rows[it->second];
    if (t.AmountMinor < 0) {
      row.Out += -t.AmountMinor;
    } else {
      row.In += t.AmountMinor;
    }
    ++row.Count;
  }
  std::sort(rows.begin(), rows.end(), [](const TagTotal& a, const TagTotal& b) {
    if (a.Currency != b.Currency)
      return a.Currency < b.Currency;
    if (a.Out != b.Out)
      return a.Out > b.Out;
    return a.Tag < b.Tag;
  });
  return rows;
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
