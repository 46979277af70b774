// Amount text in a bank's own style to a signed count of minor units.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace orvex::parser {

// The amount in minor units at `digits` digits. decimal: the decimal
// separator, empty meaning "."; thousands is ignored. Fails with "empty
// amount" or "cannot parse amount %q" and the reason, if any.
[[nodiscard]] Result<int64_t> ParseAmount(std::string_view s, std::string_view decimal,
                                          std::string_view thousands, int digits);

}  // namespace orvex::parser
