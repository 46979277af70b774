// The parsers command: the registered statement parser names, one a line.
#include "cli/commands.h"
#include "cli/io.h"
#include "parser/parser.h"

namespace orvex::cli {

Status cmdParsers(const std::string&, std::span<const std::string>) {
  for (const std::string& name : parser::Names())
    Out() << name << '\n';
  return {};
}

}  // namespace orvex::cli
