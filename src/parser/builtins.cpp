// The built-in parsers' registrations, made once at start-up, and the
// compilation of their fixed patterns, so that a bad pattern shows at once.
#include "parser/cmd.h"
#include "parser/csv.h"
#include "parser/nlb.h"
#include "parser/parser.h"
#include "parser/revolut.h"
#include "parser/traderepublic.h"

namespace orvex::parser {

void RegisterBuiltins() {
  Register("cmd", newCmdParser);
  Register("csv", newCSVParser);
  Register("nlb", newNLBParser);
  compileNLBPatterns();
  Register("revolut", newRevolutParser);
  (void)revolutIBAN();
  Register("traderepublic", newTRParser);
  compileTRPatterns();
}

}  // namespace orvex::parser
