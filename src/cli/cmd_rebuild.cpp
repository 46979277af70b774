// The commands that repair the index without losing manual work: rebuild,
// which derives it anew from the statements, and overrides, which moves the
// manual tags and transfer marks in and out as text.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/file.h"
#include "base/quote.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "importer/overrides.h"
#include "importer/rebuild.h"

namespace orvex::cli {

namespace {

namespace fs = std::filesystem;

// Shared by rebuild and overrides import, so both name an override that found no transaction in
// the same words. An empty list prints nothing.
void printUnmatched(const std::vector<store::Override>& unmatched) {
  for (const auto& o : unmatched)
    Out() << "not matched: " << importer::DescribeOverride(o) << "\n";
}

Status runRebuild(Workspace& ws, const std::string& root, bool dropMissing) {
  if (ws.Accounts.empty()) {
    return Failf("no accounts found in {} (an account is a folder containing {})", root,
                 "account.toml");
  }
  auto outcome =
      importer::Rebuild(root, ws.DB, ws.Accounts, ws.Engine, {.DropMissing = dropMissing});
  const auto& res = outcome.Result;
  for (const auto& f : res.Import.Files) {
    for (const auto& w : f.Warnings)
      Err() << "warning: " << f.Path << ": " << w << "\n";
  }
  for (const auto* f : res.Import.Errs())
    Err() << "error: " << f->Path << ": " << f->Err->message << "\n";
  if (outcome.Err) {
    for (const auto& m : res.Missing)
      Err() << "gone: " << m.Path << " (" << Counted(m.Rows, "row", "rows") << ")\n";
    return std::unexpected(*outcome.Err);
  }

  TabWriter table(Out());
  for (const auto& a : res.Accounts)
    table.Print("{}\t{} \u2192 {}\n", a.Slug, a.Before, Counted(a.After, "row", "rows"));
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  for (const auto& m : res.Missing)
    Out() << "dropped " << Counted(m.Rows, "row", "rows") << " of " << m.Path
          << ", which is gone\n";
  Out() << fmt::format("\n{} carried over, {} not matched\n",
                       Counted(res.Carried, "override", "overrides"), res.Unmatched.size());
  printUnmatched(res.Unmatched);
  if (!res.UnmatchedPath.empty())
    Out() << "unmatched overrides written to " << res.UnmatchedPath << "\n";
  if (!res.BackupPath.empty())
    Out() << "previous index kept as " << res.BackupPath << "\n";
  return {};
}

// The index alone: moving manual work needs neither the account
// definitions nor the rules, so a broken one of those does not block it.
Status withIndex(const std::string& root, const std::function<Status(store::DB&)>& fn) {
  auto db = store::Open(config::IndexPath(root));
  if (!db)
    return std::unexpected(db.error());
  // The result is kept rather than returned at once, so that the index is closed after a failure
  // too. The error of fn wins over one from Close, as it came first; a failed Close is still
  // reported when fn succeeded.
  Status result = fn(*db);
  auto closed = db->Close();
  if (!result)
    return result;
  return closed;
}

// The real path of path's folder joined with its name; path itself when
// the folder cannot be resolved (writing there then fails on its own).
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  fs::path dir = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  if (ec)
    return path;
  // A link at the target is replaced by the rename, not followed: its
  // own place is what counts, and so is where it points.
  return (dir / p.filename()).string();
}

bool inside(const std::string& path, const fs::path& dir) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec)
    return false;
  const std::string d = real.string();
  return path.starts_with(d + "/");
}

// Refuses a target that would overwrite what orvex did not write: anything
// in the state directory or in an account folder, and an existing file that
// is not an overrides export unless force.
Status checkExportTarget(const std::string& root, const std::string& path, bool force) {
  std::vector<std::string> places = {resolved(path)};
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path target = fs::canonical(path, ec);
    if (!ec)
      places.push_back(target.string());
  }
  for (const std::string& place : places) {
    if (inside(place, fs::path(root) / ".orvex")) {
      return Failf("overrides export: {} is in the state directory {}/.orvex; write it outside",
                   path, root);
    }
    auto entries = ListDir(root);
    for (const DirEntry& e : entries ? *entries : std::vector<DirEntry>{}) {
      const fs::path folder = fs::path(root) / e.Name;
      if (e.IsDir && !e.Name.starts_with(".") && fs::exists(folder / "account.toml", ec) &&
          inside(place, folder)) {
        return Failf(
            "overrides export: {} is in the account folder {}, where it would be read as a "
            "statement; write it outside",
            path, folder.string());
      }
    }
  }
  if (force)
    return {};
  auto fd = OpenRegularFile(path);
  if (!fd) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
      return {};
    return Failf(
        "overrides export: {} exists and is not an overrides export; pass --force to "
        "replace it",
        path);
  }
  char head[64];
  auto n = ReadSome(*fd, path, head, sizeof head);
  if (!n)
    return std::unexpected(n.error());
  if (*n == 0 || importer::IsOverridesText(std::string_view(head, *n)))
    return {};
  return Failf(
      "overrides export: {} exists and is not an overrides export; pass --force to replace it",
      path);
}

Status exportOverrides(const std::string& root, std::span<const std::string> files, bool force) {
  if (files.size() > 1)
    return Failf("overrides export takes at most one file, got {}", files.size());
  const bool toFile = !files.empty() && files[0] != "-";
  if (toFile) {
    auto ok = checkExportTarget(root, files[0], force);
    if (!ok)
      return ok;
  }
  return withIndex(root, [&](store::DB& db) -> Status {
    auto overrides = db.Overrides();
    if (!overrides)
      return std::unexpected(overrides.error());
    const std::string text = importer::FormatOverrides(*overrides);
    if (!toFile) {
      Out() << text;
      return {};
    }
    auto written = WriteFileAtomic(files[0], text);
    if (!written)
      return written;
    Out() << fmt::format(
        "{} written to {}\n",
        Counted(static_cast<std::int64_t>(overrides->size()), "override", "overrides"), files[0]);
    return {};
  });
}

Status importOverrides(const std::string& root, std::span<const std::string> args) {
  if (args.size() != 1)
    return Fail("overrides import needs one file");
  auto overrides = importer::ReadOverridesFile(args[0]);
  if (!overrides)
    return std::unexpected(overrides.error());
  return withIndex(root, [&](store::DB& db) -> Status {
    auto lock = db.LockExclusive();
    if (!lock)
      return std::unexpected(lock.error());
    auto applied = importer::ApplyOverrides(db, *overrides);
    if (!applied)
      return std::unexpected(applied.error());
    Out() << fmt::format("{} matched, {} not matched\n",
                         Counted(applied->Matched, "override", "overrides"),
                         applied->Unmatched.size());
    printUnmatched(applied->Unmatched);
    return {};
  });
}

}  // namespace

Status cmdRebuild(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("rebuild");
  bool dropMissing = false;
  flags.Bool(dropMissing, "drop-missing",
             "drop the rows of statement files that are gone instead of stopping");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  if (auto ok = rootPrivate(root); !ok)
    return ok;
  return withWorkspace(root, [&](Workspace& ws) { return runRebuild(ws, root, dropMissing); });
}

Status cmdOverrides(const std::string& root, std::span<const std::string> args) {
  if (args.empty())
    return Fail("overrides needs export or import");
  if (args[0] != "export" && args[0] != "import") {
    // Help or a flag in the place of the subcommand: the listing, nothing done.
    if (args[0].starts_with('-') && args[0] != "-") {
      FlagSet flags("overrides");
      if (auto parsed = flags.Parse(args); !parsed)
        return parsed;
    }
    return Failf("unknown overrides command {} (want export or import)", Quote(args[0]));
  }
  // The files are counted by each subcommand; a flag among them is refused,
  // not taken for a file name.
  FlagSet flags("overrides " + args[0]);
  flags.Args(SIZE_MAX);
  bool force = false;
  if (args[0] == "export")
    flags.Bool(force, "force", "replace an existing file that is not an overrides export");
  if (auto parsed = flags.Parse(args.subspan(1)); !parsed)
    return parsed;
  const std::vector<std::string>& files = flags.Args();
  if (args[0] == "export")
    return exportOverrides(root, files, force);
  return importOverrides(root, files);
}

}  // namespace orvex::cli
