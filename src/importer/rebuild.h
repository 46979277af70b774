// Re-deriving the index from the statement files: a new index file built
// beside the old one, the manual work carried over, checked, and swapped in
// by one rename. Nothing is deleted in place: the old file stays as a dated
// backup in the state directory, and a kill at any moment leaves the old
// index where it was.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "importer/importer.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::importer {

struct RebuildOptions {
  // The clock for the backup's name and the import times; the system clock
  // when empty.
  std::function<std::time_t()> Now;
  // Backups older than the newest this many are removed.
  int KeepBackups = 5;
  // Goes on when stored rows come from statement files that are gone, and
  // drops those rows; without it such a rebuild fails.
  bool DropMissing = false;
};

// A statement file the old index holds rows of that is no longer in the
// data root, neither at its place nor, by its checksum, anywhere else.
struct MissingFile {
  std::string Path;  // relative to the data root
  int64_t Rows = 0;
};

// Rows of one account slug in the old index and in the new one.
struct AccountRows {
  std::string Slug;
  int64_t Before = 0;
  int64_t After = 0;
};

struct Rebuilt {
  RunReport Import;                   // the import into the new index
  std::vector<AccountRows> Accounts;  // by slug, every slug of either index
  int64_t Carried = 0;
  std::vector<store::Override> Unmatched;
  std::string UnmatchedPath;         // written only when some did not match
  std::string BackupPath;            // empty when there was no index before
  std::vector<MissingFile> Missing;  // by path; their rows are gone with DropMissing
};

struct RebuildOutcome {
  Rebuilt Result;
  std::optional<Error> Err;
};

// Builds the index of root anew from the statements with accounts and
// engine, carries the overrides of old (the open current index, whose
// exclusive lock is held throughout) over, and swaps the new file in. When
// any statement fails, Err is "rebuild: N of M files failed; the index is
// unchanged" and Result.Import names them. When stored rows come from
// statements that are gone (Result.Missing) and DropMissing is not set, Err
// is "rebuild: N statement files are gone (M stored rows); ...".
// Other failures are the store's
// or the file system's, prefixed with "rebuild: ". On every failure the old
// index stays in place, unchanged.
RebuildOutcome Rebuild(std::string_view root, store::DB& old,
                       const std::vector<config::Account>& accounts, const rules::Engine& engine,
                       const RebuildOptions& options);

}  // namespace orvex::importer
