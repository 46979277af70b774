// Income and spending per currency and tag, and grand totals per currency,
// transfers left out. No state, no input or output. Sums are checked: one
// beyond 64 bits fails ("total of EUR exceeds the representable range")
// instead of wrapping.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/model.h"

namespace orvex::report {

// The name of the report's row of the rows without a tag.
inline constexpr std::string_view kUntaggedLabel = "(untagged)";

// Amounts in minor units: In sums the positive amounts, Out the negative ones
// without their sign.
struct TagTotal {
  std::string Tag;
  std::string Currency;
  int64_t In = 0;
  int64_t Out = 0;
  int64_t Count = 0;
  int Digits = 0;
  int64_t Net() const { return In - Out; }
};

struct CurrencyTotal {
  std::string Currency;
  int64_t In = 0;
  int64_t Out = 0;
  int Digits = 0;
  int64_t Net() const { return In - Out; }
};

// ByTag one transaction at a time, for callers that stream the rows; the
// grouping allocates only per new (currency, tag).
class Grouper {
 public:
  // Fails when the row's sum would leave the 64-bit range.
  [[nodiscard]] Status Add(const model::Transaction& txn);
  // Adds rows summed already (an empty Tag: untagged ones), as Add would
  // add each; Digits counts when the row is new. Fails as Add does, though
  // not necessarily for the row that Add would have named.
  [[nodiscard]] Status Merge(const TagTotal& part);
  // The rows in ByTag's order.
  std::vector<TagTotal> Rows() const;

 private:
  using Key = std::pair<std::string_view, std::string_view>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  [[nodiscard]] static Status add(TagTotal& row, int64_t amount);
  // The row of (currency, tag), made with digits when it is new.
  TagTotal& rowOf(std::string_view currency, std::string_view tag, int digits);
  std::deque<TagTotal> rows_;
  std::unordered_map<Key, std::size_t, KeyHash> index_;
};

// One row per (currency, tag) of the transactions that are not transfers;
// untagged ones under "(untagged)". Ordered by currency (bytes), then by
// spending, largest first, then by tag (bytes).
[[nodiscard]] Result<std::vector<TagTotal>> ByTag(const std::vector<model::Transaction>& txns);
// One row per currency of `rows`, summing their In and Out; ordered by
// currency (bytes).
[[nodiscard]] Result<std::vector<CurrencyTotal>> Totals(const std::vector<TagTotal>& rows);

}  // namespace orvex::report
