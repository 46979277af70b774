// The "nlb" parser: NLB account statements (PDF), read from the layout text
// that pdftotext prints.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "parser/parser.h"

namespace orvex::parser {

// The factory registered under "nlb"; it checks nothing and cannot fail.
[[nodiscard]] Result<std::unique_ptr<Parser>> newNLBParser(const config::Account& account);

// Compiles the fixed patterns; RegisterBuiltins calls it so that this
// happens once, at start-up.
void compileNLBPatterns();

// The transactions of a statement's layout text at `digits` minor digits.
// Fails at the first dated line that cannot be read: "line %d: " (within its
// page) and the reason.
// The period and the opening and closing balance it states go into `stated`
// when given; a stated figure that is no amount or date fails likewise.
[[nodiscard]] Result<std::vector<RawTxn>> parseNLBText(std::string_view text, int digits,
                                                       Stated* stated = nullptr);

}  // namespace orvex::parser
