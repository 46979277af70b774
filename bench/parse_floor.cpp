// The floor of check in bench/run: what an import spends parsing alone. It
// loads the accounts of a data root, makes each one's parser and parses every
// statement file an import would read, holding one file's rows at a time,
// and prints the number of rows. Nothing is fingerprinted, tagged or stored.
#include <fmt/format.h>

#include <cstdio>

#include "config/config.h"
#include "parser/parser.h"
#include "parser/statements.h"

int main(int argc, char** argv) {
  using namespace orvex;
  if (argc != 2) {
    std::fputs("usage: orvex_parse_floor ROOT\n", stderr);
    return 2;
  }
  parser::RegisterBuiltins();
  auto accounts = config::LoadAccounts(argv[1]);
  if (!accounts) {
    fmt::print(stderr, "{}\n", accounts.error().message);
    return 1;
  }
  int64_t rows = 0;
  for (const auto& account : *accounts) {
    auto p = parser::For(account);
    if (!p)
      continue;
    auto files = parser::StatementFiles(account);
    if (!files)
      continue;
    for (const auto& path : *files) {
      auto parsed = (*p)->Parse(path, account);
      if (parsed)
        rows += static_cast<int64_t>(parsed->size());
    }
  }
  fmt::print("{}\n", rows);
  return 0;
}
