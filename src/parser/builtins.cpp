// The built-in parsers' registrations, made once at start-up.
#include "parser/csv.h"
#include "parser/parser.h"

namespace orvex::parser {

void RegisterBuiltins() {
  Register("csv", newCSVParser);
}

}  // namespace orvex::parser
