// What a CSV statement's own rows say about its account's [csv] section
// beyond what parsing fails on: amounts that look written with the other
// decimal separator (parsing reads "-45,67" with decimal "." as -4567), and
// leading rows that skip_rows should skip or should not. Reads, never fails
// on a row; for check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace orvex::parser {

// One finding; the message names the fix.
struct CSVHint {
  int64_t Row = 0;  // from 1, as the parser's messages count rows
  std::string Message;
};

// The hints of the statement at path read with cfg (the account's [csv]
// section). Fails only when the file cannot be read or the delimiter is not
// one character (parsing reports both as well).
[[nodiscard]] Result<std::vector<CSVHint>> CheckCSV(const std::string& path,
                                                    const config::CSVConfig& cfg);

// The decimal separator that an amount text seems written with although it
// is read with `decimal` (empty meaning "."): ',' for "-45,67" or
// "1.234,56" read with "." (a group after the other mark that is not three
// digits, or the other mark after the decimal one), '.' for "12.50" read with
// ","; nullopt when it reads as meant or either mark is another character.
std::optional<char> OtherDecimal(std::string_view text, std::string_view decimal);

}  // namespace orvex::parser
