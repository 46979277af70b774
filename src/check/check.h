// orvex check: reads the data root, every account.toml, rules.toml and the
// user configuration file, parses every statement in memory, and lists what
// looks wrong, with where it is and how to fix it. It writes nothing: the
// index is read when it exists (for the rules' verdicts on stored rows) and
// never created. Loading for the other commands stays as lenient as it is;
// this only reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::check {

enum class Severity { Error, Warning };

struct Problem {
  Severity Level = Severity::Error;
  std::string
      Where;  // "main/account.toml line 4", "main/a.csv row 3"; paths under the root relative
  std::string What;  // what is wrong and the fix
};

struct Options {
  std::string UserConfig;  // the user configuration file's path; empty: not read
};

struct Report {
  std::vector<Problem> Problems;  // errors first, each kind in the order found
  int64_t Accounts = 0;
  int64_t Statements = 0;
  int64_t Rules = 0;
  int64_t Errors() const;
};

// Checks the data root at root. Fails only when the root cannot be listed
// ("read data root ROOT: ...").
[[nodiscard]] Result<Report> Run(std::string_view root, const Options& options);

// The problems that reading the configuration finds without parsing a
// statement, for the commands that do not run check: keys and tables that
// match no field, patterns that look like regular expressions, rules for
// accounts that do not exist, include patterns that match no file, folders
// of statements without account.toml, linked account folders. What cannot
// be read is left to loading, which fails on it.
// accounts and rules: as the command loaded them.
std::vector<Problem> Quick(std::string_view root, const Options& options,
                           const std::vector<config::Account>& accounts,
                           const config::Rules& rules);

// After an import gave every stored row its rule result: the rules that
// gave none theirs, as check describes them (matching nothing, or always
// taken first by an earlier rule). won: as the import marked the rules of
// `rules`, the engine's; slugs: the accounts, so that a rule for none is
// left to Quick. Reads the stored rows only when some rule won nothing.
std::vector<Problem> UnusedRules(store::DB& db, const rules::Engine& engine,
                                 const config::Rules& rules, const std::vector<bool>& won,
                                 const std::vector<std::string>& slugs);

}  // namespace orvex::check
