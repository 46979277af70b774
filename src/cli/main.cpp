// The orvex program: registers the statement parsers, runs one command and
// turns its failure into "orvex: MESSAGE" and exit status 1.
#include <string>
#include <vector>

#include "cli/commands.h"
#ifdef ORVEX_HAVE_PARSERS
#include "parser/parser.h"
#endif

int main(int argc, char** argv) {
#ifdef ORVEX_HAVE_PARSERS
  orvex::parser::RegisterBuiltins();
#endif
  return orvex::cli::Exit(orvex::cli::run(std::vector<std::string>(argv + 1, argv + argc)));
}
