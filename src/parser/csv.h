// The configurable CSV parser: reads any bank's CSV export as its account's
// [csv] section describes it.
#pragma once

#include <memory>

#include "parser/parser.h"

namespace orvex::parser {

// The "csv" factory: checks the [csv] section and keeps a copy of it.
[[nodiscard]] Result<std::unique_ptr<Parser>> newCSVParser(const config::Account& account);

}  // namespace orvex::parser
