// Statement discovery and file checksums: which files of an account folder
// are statements, and the SHA-256 that tells whether one changed.
#include "base/file.h"
#include "base/path.h"
#include "glob/glob.h"
#include "importer/internal.h"

namespace orvex::importer {

// Picks an account folder's statement files and hashes file contents. statementFiles filters the
// directory listing, using matchAny, where one matching pattern is enough and an empty list
// matches nothing. checksum opens a path and passes the descriptor to checksumOf, which the import
// calls directly on a file it already holds open.
bool matchAny(const std::vector<std::string>& patterns, std::string_view name) {
  for (const auto& p : patterns) {
    if (glob::Match(p, name))
      return true;
  }
  return false;
}

orvex::Result<std::vector<std::string>> statementFiles(const config::Account& account) {
  auto entries = ListDir(account.Dir);
  if (!entries)
    return FailWrap(entries.error(), fmt::format("read account dir {}", account.Dir));
  std::vector<std::string> paths;
  for (const DirEntry& e : *entries) {
    if (e.IsDir || e.Name.starts_with('.') || e.Name == "account.toml")
      continue;
    // Without Include patterns every remaining file counts; matchAny alone would reject them all.
    if (!account.Include.empty() && !matchAny(account.Include, e.Name))
      continue;
    paths.push_back(JoinPath({account.Dir, e.Name}));
  }
  return paths;
}

orvex::Result<std::string> checksum(const std::string& path) {
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  return checksumOf(*fd, path);
}

// Reading moves the descriptor's position, so parsing from the same descriptor needs a rewind
// first, as parseSame does.
orvex::Result<std::string> checksumOf(const UniqueFd& fd, const std::string& path) {
  Sha256 sha;
  auto st = ReadChunks(fd, path, [&](std::string_view chunk) { sha.Update(chunk); });
  if (!st)
    return std::unexpected(st.error());
  return sha.Hex();
}

orvex::Result<std::vector<std::string>> StatementFiles(const config::Account& account) {
  return statementFiles(account);
}

}  // namespace orvex::importer
