// The built-in parsers' registrations, made once at start-up, and the
// compilation of their fixed patterns, so that a bad pattern shows at once.
#include <string_view>

#include "parser/cmd.h"
#include "parser/csv.h"
#include "parser/nlb.h"
#include "parser/parser.h"
#include "parser/revolut.h"
#include "parser/text.h"
#include "parser/traderepublic.h"

namespace orvex::parser {
namespace {

struct builtin {
  std::string_view name;
  Result<std::unique_ptr<Parser>> (*factory)(const config::Account&);
  void (*warm)();  // compiles the parser's fixed patterns; none when it has none
};

constexpr builtin kBuiltins[] = {
    {"cmd", newCmdParser, nullptr},
    {"csv", newCSVParser, nullptr},
    {"nlb", newNLBParser, compileNLBPatterns},
    {"revolut", newRevolutParser, compileIBAN},
    {"traderepublic", newTRParser, compileTRPatterns},
};

}  // namespace

void RegisterBuiltins() {
  for (const builtin& b : kBuiltins) {
    Register(std::string(b.name), b.factory);
    if (b.warm != nullptr)
      b.warm();
  }
}

}  // namespace orvex::parser
