/*
 * Runs a command's function between opening and closing the index. The steps of open each hand
 * their error back unchanged and end the attempt, so fn is called only with a complete workspace.
 */
#include "cli/workspace.h"

#include <sys/stat.h>

#include <cerrno>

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
  auto db = access == IndexAccess::Copy ? store::OpenCopy(index) : store::Open(index);
  if (!db)
    return std::unexpected(db.error());
  return Workspace{std::move(*db), std::move(*accounts), rules::New(*rules)};
}

}  // namespace

Status rootReadable(const std::string& root) {
  struct stat st;
  // A plain file passes this check, since stat only has to succeed; LoadAccounts then fails when
  // it lists the root.
  if (::stat(root.c_str(), &st) != 0) {
    return FailWrap(OSError("stat", root, errno),
                    fmt::format("data root {} is not readable", root));
  }
  return {};
}

Status withWorkspace(const std::string& root, const std::function<Status(Workspace&)>& fn,
                     IndexAccess access) {
  auto ws = open(root, access);
  if (!ws)
    return std::unexpected(ws.error());
  Status result = fn(*ws);
  // Close runs before result is looked at, so a failed fn still has its index closed.
  auto closed = ws->DB.Close();
  if (!result)
    return result;
  return closed;
}

}  // namespace orvex::cli
