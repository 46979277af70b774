// The Revolut statement parser: settled rows in the account's currency from
// Revolut's CSV export, with warnings for what it leaves out.
#pragma once

#include <memory>

#include <re2/re2.h>

#include "parser/parser.h"

namespace orvex::parser {

// The "revolut" factory; it cannot fail.
[[nodiscard]] Result<std::unique_ptr<Parser>> newRevolutParser(const config::Account& account);

// An IBAN written without spaces, as a whole word; compiled on first use,
// which RegisterBuiltins makes happen at start-up.
const re2::RE2& revolutIBAN();

}  // namespace orvex::parser
