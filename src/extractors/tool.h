// The command line shared by the three extractor programs: options, reading
// the statement, printing the records or one line of failure.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

using ParseFunc = Result<std::vector<Record>> (*)(std::string_view text, const Options& options);

struct Tool {
  std::string_view Name;   // "orvex-ofx"
  std::string_view Usage;  // "usage: orvex-ofx [--account ID] FILE"
  bool DateOrder;          // takes --date-order
  ParseFunc Parse;
};

// Runs the program with its arguments (less the program name). The records
// go to standard output only when the whole file was read; any failure is
// one line "NAME: message" on standard error and exit status 1.
int RunTool(const Tool& tool, std::vector<std::string_view> args);

}  // namespace orvex::extractors
