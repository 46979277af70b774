// Income and spending per currency and tag, and grand totals per currency,
// transfers left out. No state, no input or output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace orvex::report {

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

std::vector<TagTotal> ByTag(const std::vector<model::Transaction>& txns);
std::vector<CurrencyTotal> Totals(const std::vector<TagTotal>& rows);

}  // namespace orvex::report
