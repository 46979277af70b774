// What the pairing's own files and tests share.
#pragma once

#include <optional>
#include <string_view>

#include "transfers/transfers.h"

namespace orvex::transfers {

// The days since 1970-01-01 of a YYYY-MM-DD date; nullopt for any other text.
std::optional<int> DayNumber(std::string_view date);

}  // namespace orvex::transfers
