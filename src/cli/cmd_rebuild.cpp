// The commands that repair the index without losing manual work: rebuild,
// which derives it anew from the statements, and overrides, which moves the
// manual tags and transfer marks in and out as text.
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

void printUnmatched(const std::vector<store::Override>& unmatched) {
  for (const auto& o : unmatched)
    Out() << "not matched: " << importer::DescribeOverride(o) << "\n";
}

Status runRebuild(Workspace& ws, const std::string& root) {
  if (ws.Accounts.empty()) {
    return Failf("no accounts found in {} (an account is a folder containing {})", root,
                 "account.toml");
  }
  auto outcome = importer::Rebuild(root, ws.DB, ws.Accounts, ws.Engine, {});
  const auto& res = outcome.Result;
  for (const auto& f : res.Import.Files) {
    for (const auto& w : f.Warnings)
      Err() << "warning: " << f.Path << ": " << w << "\n";
  }
  for (const auto* f : res.Import.Errs())
    Err() << "error: " << f->Path << ": " << f->Err->message << "\n";
  if (outcome.Err)
    return std::unexpected(*outcome.Err);

  TabWriter table(Out());
  for (const auto& a : res.Accounts)
    table.Print("{}\t{} \u2192 {}\n", a.Slug, a.Before, Counted(a.After, "row", "rows"));
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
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
  Status result = fn(*db);
  auto closed = db->Close();
  if (!result)
    return result;
  return closed;
}

Status exportOverrides(const std::string& root, std::span<const std::string> args) {
  if (args.size() > 1)
    return Failf("overrides export takes at most one file, got {}", args.size());
  return withIndex(root, [&](store::DB& db) -> Status {
    auto overrides = db.Overrides();
    if (!overrides)
      return std::unexpected(overrides.error());
    const std::string text = importer::FormatOverrides(*overrides);
    if (args.empty() || args[0] == "-") {
      Out() << text;
      return {};
    }
    auto written = importer::WriteFileAtomic(args[0], text);
    if (!written)
      return written;
    Out() << fmt::format(
        "{} written to {}\n",
        Counted(static_cast<std::int64_t>(overrides->size()), "override", "overrides"), args[0]);
    return {};
  });
}

Status importOverrides(const std::string& root, std::span<const std::string> args) {
  if (args.size() != 1)
    return Fail("overrides import needs one file");
  auto text = ReadFile(args[0]);
  if (!text)
    return std::unexpected(text.error());
  auto overrides = importer::ParseOverrides(*text, args[0]);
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
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  return withWorkspace(root, [&](Workspace& ws) { return runRebuild(ws, root); });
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
  if (auto parsed = flags.Parse(args.subspan(1)); !parsed)
    return parsed;
  const std::vector<std::string>& files = flags.Args();
  if (args[0] == "export")
    return exportOverrides(root, files);
  return importOverrides(root, files);
}

}  // namespace orvex::cli
