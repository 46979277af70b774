// The commands that change the index from the command line: import, which
// brings it up to date with the statement files and reports per file, and
// retag, which re-applies the rules to everything stored.
#include <algorithm>
#include <map>
#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "check/check.h"
#include "check/reconcile.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/pairs.h"
#include "cli/tabwriter.h"
#include "cli/txntable.h"
#include "cli/workspace.h"
#include "config/config.h"
#include "importer/importer.h"
#include "model/model.h"

namespace orvex::cli {

namespace {

// The rows the run stored in the workspace's index, which for a dry run is
// a copy of it: what an import would add.
Status printAdded(Workspace& ws, int64_t before) {
  TabWriter table(Out());
  TxnTable rows(table, {});
  std::size_t count = 0;
  auto read = ws.DB.EachTransaction({.MinID = before}, [&](const model::Transaction& t) {
    ++count;
    rows.Row(t);
    return true;
  });
  if (!read || count == 0)
    return read;
  Out() << "\n";
  return table.Flush();
}

// A problem check would report, as a warning of the import.
void warnOf(const check::Problem& p) {
  std::string line = p.Where.empty() ? p.What : fmt::format("{}: {}", p.Where, p.What);
  Err() << "warning: " << Printable(line) << "; run orvex check for details\n";
}

// What a warning says with its numbers and quoted texts left out: the
// monthly statements of one account give the same warning for one cause.
std::string shapeOf(std::string_view warning) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < warning.size(); ++i) {
    const char c = warning[i];
    if (c == '"' && (i == 0 || warning[i - 1] != '\\')) {
      quoted = !quoted;
      out += c;
    } else if (quoted) {
      continue;
    } else if (c >= '0' && c <= '9') {
      if (out.empty() || out.back() != '#')
        out += '#';
    } else {
      out += c;
    }
  }
  return out;
}

// The files' warnings, each shape once per account: the first file's in
// full, then in how many more files of the account it came again.
void printWarnings(const importer::RunReport& res) {
  struct first {
    std::string line;
    std::string account;
    int64_t more = 0;
  };
  std::vector<first> shown;
  std::map<std::pair<std::string, std::string>, std::size_t> byShape;
  for (const auto& f : res.Files) {
    for (const auto& w : f.Warnings) {
      auto [it, isNew] = byShape.try_emplace({f.Account, shapeOf(w)}, shown.size());
      if (isNew)
        shown.push_back({fmt::format("{}: {}", f.Path, w), f.Account});
      else
        ++shown[it->second].more;
    }
  }
  for (const first& s : shown) {
    Err() << "warning: " << Printable(s.line) << "\n";
    if (s.more > 0) {
      Err() << "warning: " << Printable(s.account) << ": the same in " << s.more << " more "
            << (s.more == 1 ? "file" : "files") << " of the account\n";
    }
  }
}

// A file's failure without the file's path in front again: the line starts
// with it already.
std::string_view fileFailure(const std::string& root, const importer::FileResult& f) {
  std::string_view message = f.Err->message;
  const std::string full = JoinPath({root, f.Path}) + ": ";
  if (message.starts_with(full))
    message.remove_prefix(full.size());
  return message;
}

// One line for each account whose statements do not reconcile. A failure
// to tell is no failure of the import: the lines are left out.
void printNotReconciling(Workspace& ws, const std::string& root) {
  auto all = check::Reconcile(root, ws.DB, ws.Accounts);
  if (!all)
    return;
  for (const auto& r : *all) {
    if (!r.Reconciles())
      Err() << "warning: " << Printable(r.Account.Slug + ": " + check::NotReconciling(r)) << "\n";
  }
}

Status runImport(Workspace& ws, const std::string& root, bool force, bool dryRun) {
  if (ws.Accounts.empty()) {
    return Failf("no accounts found in {} (an account is a folder containing {})", root,
                 "account.toml");
  }
  // What check would find in the configuration without reading a statement:
  // the import itself says so.
  check::Options quick;
  if (auto path = config::UserConfigPath())
    quick.UserConfig = *path;
  for (const check::Problem& p : check::Quick(root, quick, ws.Accounts, ws.Rules))
    warnOf(p);
  auto before = ws.DB.LastTransactionID();
  if (!before)
    return std::unexpected(before.error());
  auto unpairedBefore = unpairedTransfers(ws, {});
  if (!unpairedBefore)
    return std::unexpected(unpairedBefore.error());
  // A dry run's copy keeps no corpus: the file would be vouched for by no index.
  auto outcome =
      importer::Run(root, ws.DB, ws.Accounts, ws.Engine,
                    {.Force = force, .KeepCorpus = dryRun ? "" : config::CorpusPath(root)});
  if (outcome.Err)
    return std::unexpected(*outcome.Err);
  const auto& res = outcome.Result;

  TabWriter table(Out());
  for (const auto& f : res.Files) {
    if (f.Err || f.Parsed == 0)
      continue;
    table.Print("{}\t{} new\t{} duplicate\t({} parsed)\n", Printable(f.Path), f.New, f.Skipped,
                f.Parsed);
  }
  auto flushed = table.Flush();
  if (!flushed)
    return flushed;
  if (dryRun) {
    auto printed = printAdded(ws, *before);
    if (!printed)
      return printed;
  }
  printWarnings(res);
  if (std::find(res.RulesWon.begin(), res.RulesWon.end(), false) != res.RulesWon.end()) {
    std::vector<std::string> slugs;
    for (const auto& a : ws.Accounts)
      slugs.push_back(a.Slug);
    for (const check::Problem& p :
         check::UnusedRules(ws.DB, ws.Engine, ws.Rules, res.RulesWon, slugs))
      warnOf(p);
  }
  const auto total = res.Total();
  Out() << fmt::format("\n{} new, {} duplicate, {} parsed; {} retagged\n", total.Added,
                       total.Skipped, total.Parsed, Counted(res.Retagged, "row", "rows"));
  // Only new rows and changed rule marks can leave a mark without its side.
  if (total.Added > 0 || res.Retagged > 0) {
    auto unpaired = unpairedTransfers(ws, {});
    if (!unpaired)
      return std::unexpected(unpaired.error());
    if (*unpaired > *unpairedBefore)
      Out() << fmt::format("{} no other side ({} more than before): orvex transfers\n",
                           Counted(*unpaired, "marked transfer has", "marked transfers have"),
                           *unpaired - *unpairedBefore);
  }
  if (dryRun)
    Out() << "dry run: the index was not changed\n";
  printNotReconciling(ws, root);
  const auto errs = res.Errs();
  for (const auto* f : errs)
    Err() << "error: " << Printable(fmt::format("{}: {}", f->Path, fileFailure(root, *f)), true)
          << "\n";
  if (!errs.empty())
    return Failf("{} of {} files failed", errs.size(), res.Files.size());
  return {};
}

}  // namespace

Status cmdImport(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("import");
  bool force = false;
  flags.Bool(force, "force", "reimport statements whose contents have not changed");
  bool dryRun = false;
  flags.Bool(dryRun, "dry-run", "show what an import would store, and store nothing");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  if (auto ok = rootPrivate(root); !ok)
    return ok;
  // A dry run imports into a private copy of the index: the run is the real
  // one, and only its writes are thrown away.
  return withWorkspace(
      root, [&](Workspace& ws) { return runImport(ws, root, force, dryRun); },
      dryRun ? IndexAccess::Copy : IndexAccess::Open);
}

Status cmdRetag(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("retag");
  if (auto parsed = flags.Parse(args); !parsed)
    return parsed;
  return withWorkspace(root, [](Workspace& ws) -> Status {
    auto n = importer::Retag(ws.DB, ws.Engine);
    if (!n)
      return std::unexpected(n.error());
    Out() << fmt::format("{} retagged\n", Counted(*n, "transaction", "transactions"));
    return {};
  });
}

}  // namespace orvex::cli
