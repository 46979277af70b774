// The external extractor parser: runs a user's program on each statement
// file and reads the transactions from the CSV it prints.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.h"

namespace orvex::parser {

// How long one extractor run may take before it is killed.
inline constexpr std::chrono::milliseconds kExtractorLimit = std::chrono::minutes(2);

// The "cmd" factory: checks the [cmd] section; extractors get kExtractorLimit.
[[nodiscard]] Result<std::unique_ptr<Parser>> newCmdParser(const config::Account& account);

// The output contract: an extractor's standard output read into rows, as
// the "cmd" parser does once the program has run (argv, written as a list,
// only labels the failures: "extractor ARGV: output row N: ..."); the
// misread-decimal warning, if any, is appended to warnings.
[[nodiscard]] Status ReadCmdOutput(std::string_view output, const config::CmdConfig& cfg,
                                   int digits, std::string_view argv, RowSink& sink,
                                   std::vector<std::string>& warnings);

// The same factory with another time limit, so tests need not wait minutes.
Factory cmdFactory(std::chrono::milliseconds limit);

}  // namespace orvex::parser
