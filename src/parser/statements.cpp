/*
 * Lists the files of an account folder that count as statements, each as folder and name joined.
 * Names are filtered first, so only the entries left over cost a file system query.
 */
#include "parser/statements.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/file.h"
#include "base/path.h"
#include "glob/glob.h"

namespace orvex::parser {

namespace {

bool matchAny(const std::vector<std::string>& patterns, std::string_view name) {
  for (const auto& p : patterns) {
    if (glob::Match(p, name))
      return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> StatementFiles(const config::Account& account) {
  auto entries = ListDir(account.Dir);
  if (!entries)
    return FailWrap(entries.error(), fmt::format("read account dir {}", account.Dir));
  std::vector<std::string> paths;
  for (const DirEntry& e : *entries) {
    if (e.IsDir || e.Name.starts_with('.') || e.Name == "account.toml")
      continue;
    if (!account.Include.empty() && !matchAny(account.Include, e.Name))
      continue;
    std::string path = JoinPath({account.Dir, e.Name});
    // A link to a folder is a sub-folder too, whatever its name says.
    std::error_code ec;
    // With an error code the query does not throw but answers false on failure, so a link whose
    // target is gone is kept.
    if (std::filesystem::is_directory(path, ec))
      continue;
    paths.push_back(std::move(path));
  }
  // Nothing is sorted here: the order is the one ListDir gave.
  return paths;
}

}  // namespace orvex::parser
