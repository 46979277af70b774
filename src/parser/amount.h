// Amount text in a bank's own style to a signed count of minor units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvex::parser {

// The amount in minor units at `digits` digits. decimal: the decimal
// separator, empty meaning "."; thousands is ignored. Fails with "empty
// amount" or "cannot parse amount %q" and the reason, if any.
[[nodiscard]] Result<int64_t> ParseAmount(std::string_view s, std::string_view decimal,
                                          std::string_view thousands, int digits);

// The decimal separator that an amount text seems to be written with when
// it is not `decimal` (empty meaning "."): its last "." or "," is followed by
// one or two digits and no more, as in -45,67 or 3.250,00 read with ".".
// Three digits may be a group (1,250), so they raise no doubt. Only "." and
// "," decimals are judged.
std::optional<char> otherDecimal(std::string_view s, std::string_view decimal);

// Amount texts of one file that seem read with the wrong decimal separator,
// gathered for one warning.
struct decimalDoubt {
  int64_t count = 0;
  int64_t firstRow = 0;
  std::string firstText;
  std::string_view firstColumn;
  char read = '.';  // the separator the first one was read with
  char seen = ',';  // the one it seems to use

  void note(std::string_view s, std::string_view decimal, int64_t row, std::string_view column);
  // "1 amount looks" or "N amounts look".
  std::string counted() const;
};

}  // namespace orvex::parser
