// The Revolut statement parser: settled rows in the account's currency from
// Revolut's CSV export, with warnings for what it leaves out.
#pragma once

#include <memory>

#include "parser/parser.h"

namespace orvex::parser {

// The "revolut" factory; it cannot fail.
[[nodiscard]] Result<std::unique_ptr<Parser>> newRevolutParser(const config::Account& account);

}  // namespace orvex::parser
