// The parsers command: the registered statement parser names, one a line.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "parser/parser.h"

namespace orvex::cli {

Status cmdParsers(const std::string&, std::span<const std::string> args) {
  FlagSet flags("parsers");
  if (auto parsed = flags.Parse(args); !parsed)
    return parsed;
  for (const std::string& name : parser::Names())
    Out() << name << '\n';
  return {};
}

}  // namespace orvex::cli
