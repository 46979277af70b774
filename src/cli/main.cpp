// The orvex program: registers the statement parsers, runs one command and
// turns its failure into "orvex: MESSAGE" and exit status 1.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "parser/parser.h"

int main(int argc, char** argv) {
  orvex::parser::RegisterBuiltins();
  orvex::cli::installSignalHandlers();
  return orvex::cli::finish(orvex::cli::run(std::vector<std::string>(argv + 1, argv + argc)));
}
