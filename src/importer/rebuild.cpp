// The rebuild: read the manual work out of the old index, import everything
// into a new file, put the manual work back, check the file, then link the
// old file to its backup name and rename the new one over it. Until that
// rename the old index is in place untouched; after it the new one is.
#include "importer/rebuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/file.h"
#include "base/path.h"
#include "importer/overrides.h"
#include "store/corpus.h"

namespace orvex::importer {

namespace {

constexpr std::string_view kBackupPrefix = "index-";
constexpr std::string_view kBackupSuffix = ".db";

std::string stamp(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Removes path when it is there; a missing file is no failure.
Status removeIfThere(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(OSError("remove", path, errno));
  return {};
}

// The first of dir/<prefix><stamp><suffix>, then -2, -3 ... that is free.
std::string freeName(const std::string& dir, std::string_view prefix, const std::string& when,
                     std::string_view suffix) {
  std::string path = JoinPath({dir, fmt::format("{}{}{}", prefix, when, suffix)});
  for (int n = 2; exists(path); ++n)
    path = JoinPath({dir, fmt::format("{}{}-{}{}", prefix, when, n, suffix)});
  return path;
}

// Makes what is written to path (a file, or a directory's entries) durable.
Status syncPath(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd)
    return std::unexpected(OSError("open", path, errno));
  if (::fsync(fd.Get()) != 0)
    return std::unexpected(OSError("sync", path, errno));
  return {};
}

// The rows per account slug of one index, into rows[slug]: from the kept
// sums where they are close behind the rows, which spares a pass over every
// account's index entries.
Status countRows(store::DB& db, std::map<std::string, AccountRows>& rows, bool after) {
  auto accounts = db.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  for (const auto& a : *accounts) {
    auto n = db.CountTransactions({.AccountSlug = a.Slug});
    if (!n)
      return std::unexpected(n.error());
    AccountRows& r = rows[a.Slug];
    r.Slug = a.Slug;
    (after ? r.After : r.Before) = *n;
  }
  return {};
}

// The new file's pages and b-trees are sound (quick_check: the full
// integrity check also compares every index with its table, which costs a
// sixth of the import) and it holds the rows the import says it stored.
Status verify(store::DB& db, const std::map<std::string, AccountRows>& rows, int64_t added) {
  auto stmt = db.Prepare("PRAGMA quick_check");
  if (!stmt)
    return std::unexpected(stmt.error());
  auto row = stmt->Step();
  if (!row)
    return std::unexpected(row.error());
  if (!*row || stmt->Text(0) != "ok")
    return Failf("check of the new index: {}", *row ? stmt->Text(0) : "no answer");
  int64_t stored = 0;
  for (const auto& [slug, r] : rows)
    stored += r.After;
  if (stored != added)
    return Failf("check of the new index: {} rows stored, the import added {}", stored, added);
  return {};
}

// A backup's name: "index-SEQ-STAMP.db", where SEQ is one more than any
// backup's in the folder, so that the newest sorts newest whatever the
// clock says and however many come in one second. Names of the older form
// "index-STAMP[-N].db" count as older than every numbered one.
struct backupName {
  int64_t seq = 0;   // 0: the older form
  std::string when;  // the stamp, then the older form's N
  int n = 1;
  auto operator<=>(const backupName&) const = default;
};

bool allDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<backupName> parseBackup(std::string_view name) {
  if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupSuffix))
    return std::nullopt;
  name.remove_prefix(kBackupPrefix.size());
  name.remove_suffix(kBackupSuffix.size());
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dash = name.find('-', start);
    parts.push_back(name.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos)
      break;
    start = dash + 1;
  }
  if (!std::ranges::all_of(parts, allDigits))
    return std::nullopt;
  auto number = [](std::string_view s, auto& v) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
  };
  backupName b;
  if (parts.size() == 3 && parts[1].size() == 8 && parts[2].size() == 6 && parts[0].size() != 8) {
    if (!number(parts[0], b.seq) || b.seq <= 0)
      return std::nullopt;
    b.when = fmt::format("{}-{}", parts[1], parts[2]);
    return b;
  }
  if ((parts.size() == 2 || parts.size() == 3) && parts[0].size() == 8 && parts[1].size() == 6) {
    b.when = fmt::format("{}-{}", parts[0], parts[1]);
    if (parts.size() == 3 && !number(parts[2], b.n))
      return std::nullopt;
    return b;
  }
  return std::nullopt;
}

// The backups in dir, oldest first.
orvex::Result<std::vector<std::pair<backupName, std::string>>> listBackups(const std::string& dir) {
  auto entries = ListDir(dir);
  if (!entries)
    return std::unexpected(entries.error());
  std::vector<std::pair<backupName, std::string>> backups;
  for (const auto& e : *entries) {
    if (auto b = e.IsDir ? std::nullopt : parseBackup(e.Name))
      backups.emplace_back(std::move(*b), e.Name);
  }
  std::ranges::sort(backups);
  return backups;
}

// Keeps the newest `keep` backups, and `just` (the name just written)
// whatever happens.
Status pruneBackups(const std::string& dir, int keep, std::string_view just) {
  auto backups = listBackups(dir);
  if (!backups)
    return std::unexpected(backups.error());
  const std::size_t drop =
      backups->size() > static_cast<std::size_t>(keep) ? backups->size() - keep : 0;
  for (std::size_t i = 0; i < drop; ++i) {
    const std::string path = JoinPath({dir, (*backups)[i].second});
    if (path == just)
      continue;
    auto removed = removeIfThere(path);
    if (!removed)
      return removed;
  }
  return {};
}

// The name the next backup takes: the next number, the stamp of now.
orvex::Result<std::string> nextBackup(const std::string& dir, const std::string& when) {
  auto backups = listBackups(dir);
  if (!backups)
    return std::unexpected(backups.error());
  const int64_t seq = backups->empty() ? 1 : backups->back().first.seq + 1;
  return freeName(dir, kBackupPrefix, fmt::format("{:06}-{}", seq, when), kBackupSuffix);
}

// The files the old index holds rows of that are not at their place in
// the data root, with their rows; the new index's import tells later
// whether they moved.
orvex::Result<std::vector<store::RecordedFile>> absentFiles(std::string_view root, store::DB& old) {
  auto files = old.StoredFiles(false);
  if (!files)
    return std::unexpected(files.error());
  std::erase_if(*files, [&](const store::RecordedFile& f) {
    struct stat st;
    return ::stat(JoinPath({root, f.Path}).c_str(), &st) == 0;
  });
  if (files->empty())
    return files;
  auto counted = old.StoredFiles(true);
  if (!counted)
    return std::unexpected(counted.error());
  std::erase_if(*counted, [&](const store::RecordedFile& f) {
    return f.Rows == 0 ||
           std::ranges::none_of(*files, [&](const store::RecordedFile& a) { return a.ID == f.ID; });
  });
  return counted;
}

// Those of absent that the new index holds nowhere, not even moved.
orvex::Result<std::vector<MissingFile>> missingFiles(
    store::DB& db, const std::vector<store::RecordedFile>& absent) {
  std::vector<MissingFile> out;
  if (absent.empty())
    return out;
  auto now = db.StoredFiles(false);
  if (!now)
    return std::unexpected(now.error());
  std::set<std::string> sums;
  for (const auto& f : *now)
    sums.insert(f.SHA);
  for (const auto& f : absent) {
    if (!sums.contains(f.SHA))
      out.push_back({f.Path, f.Rows});
  }
  std::ranges::sort(out, {}, &MissingFile::Path);
  return out;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Everything up to the swap; the new file is closed and complete on success.
Status build(std::string_view root, store::DB& old, const std::vector<config::Account>& accounts,
             const rules::Engine& engine, const RebuildOptions& options, const std::string& newPath,
             RebuildOutcome& out) {
  std::map<std::string, AccountRows> rows;
  auto counted = countRows(old, rows, false);
  if (!counted)
    return counted;
  auto overrides = old.Overrides();
  if (!overrides)
    return std::unexpected(overrides.error());
  auto absent = absentFiles(root, old);
  if (!absent)
    return std::unexpected(absent.error());
  // The old index is done with: its page cache goes back before the new
  // one fills, so that the two are not held at once.
  auto released = old.Exec("PRAGMA shrink_memory");
  if (!released)
    return released;

  auto db = store::Open(newPath);
  if (!db)
    return std::unexpected(db.error());
  // Until it is renamed into place the new file is nobody's index: a crash
  // before that leaves the old one, and the file is synced once before the
  // rename instead of at every commit of its import.
  auto unsynced = db->Exec("PRAGMA synchronous = OFF");
  if (!unsynced)
    return unsynced;
  auto run = Run(root, *db, accounts, engine, {.Force = true, .Now = options.Now});
  out.Result.Import = std::move(run.Result);
  if (run.Err)
    return std::unexpected(*run.Err);
  if (const auto errs = out.Result.Import.Errs(); !errs.empty()) {
    return Failf("{} of {} files failed; the index is unchanged", errs.size(),
                 out.Result.Import.Files.size());
  }
  auto missing = missingFiles(*db, *absent);
  if (!missing)
    return std::unexpected(missing.error());
  out.Result.Missing = std::move(*missing);
  if (!out.Result.Missing.empty() && !options.DropMissing) {
    int64_t rows = 0;
    for (const auto& m : out.Result.Missing)
      rows += m.Rows;
    const std::size_t n = out.Result.Missing.size();
    return Failf(
        "{} {} gone ({}); put {} back, or run rebuild --drop-missing to drop {} rows; the index "
        "is unchanged",
        plural(static_cast<int64_t>(n), "statement file", "statement files"), n == 1 ? "is" : "are",
        plural(rows, "stored row", "stored rows"), n == 1 ? "it" : "them",
        n == 1 ? "its" : "their");
  }
  auto applied = ApplyOverrides(*db, *overrides);
  if (!applied)
    return std::unexpected(applied.error());
  out.Result.Carried = applied->Matched;
  out.Result.Unmatched = std::move(applied->Unmatched);
  // The carried tags kept the tag sums true as they went on; should a sum
  // not have held, the rows are summed again.
  if (applied->Matched > 0) {
    auto kept = db->RefreshSums();
    if (!kept)
      return kept;
  }
  counted = countRows(*db, rows, true);
  if (!counted)
    return counted;
  auto checked = verify(*db, rows, out.Result.Import.Total().Added);
  if (!checked)
    return checked;
  // For the new index, which vouches for no file yet; the old one's stamp
  // stops matching the file, so a rebuild that fails from here on leaves a
  // file that no index uses.
  (void)store::KeepSearchCorpus(*db, config::CorpusPath(root), kImportKeepsCorpusFrom);
  for (auto& [slug, r] : rows)
    out.Result.Accounts.push_back(std::move(r));
  return db->Close();
}

}  // namespace

RebuildOutcome Rebuild(std::string_view root, store::DB& old,
                       const std::vector<config::Account>& accounts, const rules::Engine& engine,
                       const RebuildOptions& options) {
  RebuildOutcome out;
  auto fail = [&](const Error& err) {
    out.Err = Error{"rebuild: " + err.message};
    return std::move(out);
  };
  auto lock = old.LockExclusive();
  if (!lock)
    return fail(lock.error());

  const std::string index = config::IndexPath(root);
  const std::string dir = JoinPath({root, ".orvex"});
  // What a killed rebuild left behind went with the lock.
  auto made = store::CreateReplacement(index);
  if (!made)
    return fail(made.error());
  const std::string newPath = std::move(*made);
  auto built = build(root, old, accounts, engine, options, newPath, out);
  if (!built) {
    (void)removeIfThere(newPath);
    (void)removeIfThere(newPath + "-journal");
    return fail(built.error());
  }

  // On disk before it can be the index.
  auto durable = syncPath(newPath, O_RDONLY);
  if (!durable) {
    (void)removeIfThere(newPath);
    return fail(durable.error());
  }

  const std::string when = stamp(options.Now ? options.Now() : std::time(nullptr));
  // The manual work that found no row is on disk before anything is swapped.
  if (!out.Result.Unmatched.empty()) {
    out.Result.UnmatchedPath = freeName(dir, "unmatched-overrides-", when, ".txt");
    auto written = WriteFileAtomic(out.Result.UnmatchedPath, FormatOverrides(out.Result.Unmatched));
    if (!written) {
      (void)removeIfThere(newPath);
      return fail(written.error());
    }
  }
  if (exists(index)) {
    auto name = nextBackup(dir, when);
    if (!name) {
      (void)removeIfThere(newPath);
      return fail(name.error());
    }
    out.Result.BackupPath = std::move(*name);
    // A second name for the old file: the index itself stays where it is.
    if (::link(index.c_str(), out.Result.BackupPath.c_str()) != 0) {
      const int err = errno;
      (void)removeIfThere(newPath);
      return fail(OSError("link", out.Result.BackupPath, err));
    }
  }
  if (::rename(newPath.c_str(), index.c_str()) != 0) {
    const int err = errno;
    (void)removeIfThere(newPath);
    return fail(OSError("rename", newPath, err));
  }
  auto synced = syncPath(dir, O_RDONLY | O_DIRECTORY);
  if (!synced)
    return fail(synced.error());
  auto pruned = pruneBackups(dir, options.KeepBackups, out.Result.BackupPath);
  if (!pruned)
    return fail(pruned.error());
  return out;
}

}  // namespace orvex::importer
