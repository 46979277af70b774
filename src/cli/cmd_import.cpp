// The commands that change the index from the command line: import, which
// brings it up to date with the statement files and reports per file, and
// retag, which re-applies the rules to everything stored.
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/tabwriter.h"
#include "cli/workspace.h"
#include "importer/importer.h"

namespace orvex::cli {

namespace {

Status runImport(Workspace& ws, const std::string& root, bool force) {
  if (ws.Accounts.empty()) {
    return Failf("no accounts found in {} (an account is a folder containing {})", root,
                 "account.toml");
  }
  auto outcome = importer::Run(root, ws.DB, ws.Accounts, ws.Engine, {.Force = force});
  if (outcome.Err)
    return std::unexpected(*outcome.Err);
  const auto& res = outcome.Result;

  TabWriter table(Out());
  for (const auto& f : res.Files) {
    if (f.Err || f.Parsed == 0)
      continue;
    table.Print("{}\t{} new\t{} duplicate\t({} parsed)\n", f.Path, f.New, f.Skipped, f.Parsed);
  }
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  for (const auto& f : res.Files) {
    for (const auto& w : f.Warnings)
      Err() << "warning: " << f.Path << ": " << w << "\n";
  }
  const auto total = res.Total();
  Out() << fmt::format("\n{} new, {} duplicate, {} parsed; {} rows retagged\n", total.Added,
                       total.Skipped, total.Parsed, res.Retagged);
  const auto errs = res.Errs();
  for (const auto* f : errs)
    Err() << "error: " << f->Path << ": " << f->Err->message << "\n";
  if (!errs.empty())
    return Failf("{} of {} files failed", errs.size(), res.Files.size());
  return {};
}

}  // namespace

Status cmdImport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("import");
  bool force = false;
  flags.Bool(force, "force", "reimport statements whose contents have not changed");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  return withWorkspace(root, [&](Workspace& ws) { return runImport(ws, root, force); });
}

Status cmdRetag(const std::string& root, std::span<const std::string>) {
  return withWorkspace(root, [](Workspace& ws) -> Status {
    auto n = importer::Retag(ws.DB, ws.Engine);
    if (!n)
      return std::unexpected(n.error());
    Out() << fmt::format("{} transactions retagged\n", *n);
    return {};
  });
}

}  // namespace orvex::cli
