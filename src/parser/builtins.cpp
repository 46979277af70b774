// The built-in parsers' registrations, made once at start-up.
#include "parser/nlb.h"
#include "parser/parser.h"
#include "parser/traderepublic.h"

namespace orvex::parser {

void RegisterBuiltins() {
  Register("nlb", [](const config::Account& a) -> Result<std::unique_ptr<Parser>> {
    return newNLBParser(a);
  });
  Register("traderepublic", [](const config::Account& a) -> Result<std::unique_ptr<Parser>> {
    return newTRParser(a);
  });
}

}  // namespace orvex::parser
