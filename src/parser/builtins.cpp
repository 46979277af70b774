// The built-in parsers' registrations, made once at start-up.
#include "parser/parser.h"

namespace orvex::parser {

void RegisterBuiltins() {}

}  // namespace orvex::parser
