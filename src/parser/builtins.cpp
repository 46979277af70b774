// The built-in parsers' registrations, made once at start-up.
#include "parser/nlb.h"
#include "parser/parser.h"
#include "parser/traderepublic.h"

namespace orvex::parser {

void RegisterBuiltins() {
  Register("nlb", newNLBParser);
  compileNLBPatterns();
  Register("traderepublic", newTRParser);
  compileTRPatterns();
}

}  // namespace orvex::parser
