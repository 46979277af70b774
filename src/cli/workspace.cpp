/*
 * Loads what a command needs from a data root, lends it to a callback and closes the index when
 * the callback returns. withWorkspace drives this: open gathers accounts, rules, index and engine
 * into one Workspace, and the callback works on it by reference. knownAccount needs the index
 * still open, so it belongs inside such a callback. Failures travel as returned values, and the
 * first one ends the loading.
 */
#include "cli/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/ranges.h>

#include "base/utf8.h"

namespace orvex::cli {

namespace {

Result<Workspace> open(const std::string& root, IndexAccess access) {
  auto readable = rootReadable(root);
  if (!readable)
    return std::unexpected(readable.error());
  auto accounts = config::LoadAccounts(root);
  if (!accounts)
    return std::unexpected(accounts.error());
  auto rules = config::LoadRules(root);
  if (!rules)
    return std::unexpected(rules.error());
  const std::string index = config::IndexPath(root);
  // Starts as a placeholder error; both branches below replace it or return before it is tested.
  Result<store::DB> db = std::unexpected(Error{});
  if (access == IndexAccess::ReadOnly) {
    auto file = store::OpenReadOnly(index);
    if (!file)
      return std::unexpected(file.error());
    // A successful result can still hold no database, which means there is no index file. OpenCopy
    // then supplies an empty one without creating the file.
    db = *file ? std::move(**file) : store::OpenCopy(index);
  } else {
    db = access == IndexAccess::Copy ? store::OpenCopy(index) : store::Open(index);
  }
  if (!db)
    return std::unexpected(db.error());
  // Must come before the return, which moves the rules out.
  rules::Engine engine = rules::New(*rules);
  return Workspace{std::move(*db), std::move(*accounts), std::move(engine), std::move(*rules)};
}

}  // namespace

Status rootReadable(const std::string& root) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int err = errno;
    auto failure =
        FailWrap(OSError("stat", root, err), fmt::format("data root {} is not readable", root));
    // Only a missing root gets the mkdir hint; a permission failure, for one, keeps the plain
    // message.
    if (err == ENOENT) {
      failure.error().message += fmt::format(
          "; create it with mkdir -p {} and put one folder per account in it, or see where orvex "
          "looks with orvex config",
          root);
    }
    return failure;
  }
  return {};
}

Status knownAccount(Workspace& ws, std::string_view slug) {
  if (slug.empty())
    return {};
  std::vector<std::string> slugs;
  for (const auto& a : ws.Accounts)
    slugs.push_back(a.Slug);
  // The index can know accounts that no longer have a folder, and those slugs count too.
  auto stored = ws.DB.Accounts();
  if (!stored)
    return std::unexpected(stored.error());
  for (const auto& a : *stored)
    slugs.push_back(a.Slug);
  // Sorting comes first because unique drops only adjacent duplicates and binary_search needs
  // order: b, a from folders plus a from the index become a, a, b, then a, b.
  std::sort(slugs.begin(), slugs.end());
  slugs.erase(std::unique(slugs.begin(), slugs.end()), slugs.end());
  if (std::binary_search(slugs.begin(), slugs.end(), slug))
    return {};
  if (slugs.empty())
    return Failf("--account {}: no such account (there are none yet)", slug);
  std::string near = Nearest(slug, slugs);
  return Failf("--account {}: no such account{} (accounts: {})", slug,
               near.empty() ? "" : fmt::format("; did you mean {}?", near),
               fmt::format("{}", fmt::join(slugs, ", ")));
}

Status withWorkspace(const std::string& root, const std::function<Status(Workspace&)>& fn,
                     IndexAccess access) {
  auto ws = open(root, access);
  if (!ws)
    return std::unexpected(ws.error());
  Status result = fn(*ws);
  // Closed before the result is examined, so a failed fn also releases the index; its error then
  // wins over one from Close.
  auto closed = ws->DB.Close();
  if (!result)
    return result;
  return closed;
}

Status rootPrivate(const std::string& root) {
  // Checked first so that a missing root yields the mkdir hint.
  auto readable = rootReadable(root);
  if (!readable)
    return readable;
  return config::CheckRootPrivate(root);
}

}  // namespace orvex::cli
