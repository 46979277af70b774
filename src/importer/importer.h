// Brings the index up to date with the statement files of every account:
// unchanged files are skipped, rows are fingerprinted, tagged and inserted
// unless already stored, running balances are checked, and the rules are
// re-applied at the end. Never deletes or changes an imported row. The two
// runs that write the index wholesale, Run and Retag, take its exclusive
// lock themselves; callers take none.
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

// See Options::KeepCorpusFrom.
constexpr int64_t kImportKeepsCorpusFrom = 250000;

struct Options {
  bool Force = false;
  // The clock for the import time of a file; the system clock when empty.
  std::function<std::time_t()> Now;
  // Files are committed together once they hold this many rows or this much
  // time has passed since the first of them, and at the end of each account;
  // but never before they hold BatchGrowth times the rows stored before them,
  // so that a large index is rewritten a bounded number of times. As many
  // rows as stored before (1) halved the writes of a quarter (0.25); twice
  // as many gained nothing more.
  int64_t BatchRows = 25000;
  std::chrono::milliseconds BatchTime{1000};
  double BatchGrowth = 1;
  // Where the browser's search corpus is kept (empty: not by the import).
  // A run that stores rows and leaves at least KeepCorpusFrom outside the
  // kept file writes it anew, so that the next opening of the browser loads
  // them instead of reading them before its first search. Fewer the browser
  // reads in about a tenth of a second on two cores.
  std::string KeepCorpus;
  int64_t KeepCorpusFrom = kImportKeepsCorpusFrom;
  // Called before each statement file with its number from 1, the number of
  // files of the run and its path relative to the data root.
  std::function<void(int n, int total, std::string_view path)> Progress;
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

struct RunReport {
  std::vector<FileResult> Files;
  int64_t Retagged = 0;
  // After a run that gave every stored row its rule result (the rules had
  // changed, or the index was empty), which rules gave some row its result,
  // by position; empty otherwise.
  std::vector<bool> RulesWon;

  // The sums over all files, failed ones included.
  Totals Total() const;
  // The files whose Err is set, in order; pointers into Files.
  std::vector<const FileResult*> Errs() const;
};

struct RunOutcome {
  RunReport Result;
  std::optional<Error> Err;  // the run failed as a whole
};

// Imports the statement files of `accounts`, in the order given, into `db`,
// then re-applies the rules to the rows that were stored before.
//
// Lock: takes the index's exclusive lock before anything else and lets it go
// on return, so that another import or retag (in any process) fails at once
// with "lock index: ..." instead of interleaving, while the handle may stay
// open afterwards (the browser's).
//
// RunOutcome.Err is set when the run stopped as a whole: the lock, an
// account's row, an account folder that cannot be listed, or the final
// retag. Result then holds the files handled so far, and what was committed
// before stays stored. FileResult.Err is set when one file failed on its
// own (checksum, lookup, parse, storing, or its batch's commit); nothing of
// that file is stored, it is read again by the next import, and the run goes
// on. An account whose parser cannot be made gets one FileResult, its slug
// as Path, with Err.
//
// Files are committed in batches (Options). When a batch's commit fails, or
// SQLite rolls its transaction back by itself, every file of that batch
// fails with that failure and counts no rows as new or skipped; earlier
// batches stay stored.
RunOutcome Run(std::string_view root, store::DB& db, const std::vector<config::Account>& accounts,
               const rules::Engine& engine, const Options& options);

// Re-applies the rules to every stored row under the index's exclusive lock,
// taken and let go as Run does: the number of rows whose rule result
// changed, or the lock's or the retag's failure (nothing written then).
[[nodiscard]] Result<int64_t> Retag(store::DB& db, const rules::Engine& engine);

}  // namespace orvex::importer
