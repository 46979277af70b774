// What a CSV statement's own rows say about its account's [csv] section
// beyond what parsing fails on or warns of: leading rows that skip_rows
// should skip. Reads, never fails on a row; for check. (Amounts misread
// with the wrong decimal separator and transactions that skip_rows skips
// are the parser's own warnings.)
#pragma once

#include <cstdint>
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
// section), in its encoding. Fails only when the file cannot be read, the
// encoding is unknown or the delimiter is not one character (parsing
// reports all of them as well).
[[nodiscard]] Result<std::vector<CSVHint>> CheckCSV(const std::string& path,
                                                    const config::CSVConfig& cfg);

}  // namespace orvex::parser
