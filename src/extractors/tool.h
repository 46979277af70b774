// The command line shared by the three extractor programs: options, reading
// the statement, printing the records or one line of failure.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

using ParseFunc = Result<std::vector<Record>> (*)(std::string_view text, const Options& options);
using OrderFunc = DateOrder (*)(std::string_view text);

struct Tool {
  std::string_view Name;   // "orvex-ofx"
  std::string_view Usage;  // "usage: orvex-ofx [--account ID] FILE"
  bool DateOrder;          // takes --date-order
  ParseFunc Parse;
  // What a statement's dates prove of their order, for the other statements
  // of a file's folder (those of its extension); none when it needs none.
  OrderFunc ProvenOrder = nullptr;
};

// Runs the program with its arguments (less the program name). The records
// go to standard output only when the whole file was read, and then each
// warning as one line "warning: message" on standard error, which orvex
// takes for a warning of the file; any failure is one line "NAME: message"
// on standard error and exit status 1.
int RunTool(const Tool& tool, std::vector<std::string_view> args);

}  // namespace orvex::extractors
