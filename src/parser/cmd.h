// The external extractor parser: runs a user's program on each statement
// file and reads the transactions from the CSV it prints.
#pragma once

#include <chrono>
#include <memory>

#include "parser/parser.h"

namespace orvex::parser {

// How long one extractor run may take before it is killed.
inline constexpr std::chrono::milliseconds kExtractorLimit = std::chrono::minutes(2);

// The "cmd" factory: checks the [cmd] section; extractors get kExtractorLimit.
[[nodiscard]] Result<std::unique_ptr<Parser>> newCmdParser(const config::Account& account);

// The same factory with another time limit, so tests need not wait minutes.
Factory cmdFactory(std::chrono::milliseconds limit);

}  // namespace orvex::parser
