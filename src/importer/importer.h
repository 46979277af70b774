// Brings the index up to date with the statement files of every account:
// unchanged files are skipped, rows are fingerprinted, tagged and inserted
// unless already stored, running balances are checked, and the rules are
// re-applied at the end. Never deletes or changes an imported row.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "parser/parser.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::importer {

struct Options {
  bool Force = false;
  // The clock for the import time of a file; the system clock when empty.
  std::function<std::time_t()> Now;
  // Files are committed together once they hold this many rows or this much
  // time has passed since the first of them, and at the end of each account.
  int64_t BatchRows = 25000;
  std::chrono::milliseconds BatchTime{1000};
};

struct FileResult {
  std::string Account;
  std::string Path;  // relative to the data root; the slug when the parser cannot be made
  int64_t Parsed = 0;
  int64_t New = 0;
  int64_t Skipped = 0;
  std::optional<Error> Err;
  std::vector<std::string> Warnings;
};

struct Totals {
  int64_t Parsed = 0;
  int64_t Added = 0;
  int64_t Skipped = 0;
};

struct Result {
  std::vector<FileResult> Files;
  int64_t Retagged = 0;

  Totals Total() const;
  std::vector<const FileResult*> Errs() const;
};

struct RunOutcome {
  importer::Result Result;
  std::optional<Error> Err;  // the run failed as a whole
};

RunOutcome Run(std::string_view root, store::DB& db, const std::vector<config::Account>& accounts,
               const rules::Engine& engine, const Options& options);

// Inside the package, exposed for tests.
std::vector<std::string> checkBalances(const std::vector<parser::RawTxn>& rows, int digits);
std::string truncate(std::string_view text, std::size_t n);
std::string fingerprintKey(const parser::RawTxn& row);
std::string fingerprint(std::string_view key, int64_t ordinal);

}  // namespace orvex::importer
