// The data root as its owner's alone: what orvex reads there decides which
// programs it runs, so a place others can change is refused, as ssh refuses
// a shared authorized_keys.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "config/config.h"

namespace orvex::config {

namespace {

// path as a shell word.
std::string shellWord(std::string_view path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+=:,@%") == std::string_view::npos;
  if (plain)
    return std::string(path);
  std::string out = "'";
  for (char c : path)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Whether the user configuration file shares the data root with its group.
Result<bool> groupShared() {
  auto loaded = LoadUserConfig();
  if (!loaded)
    return std::unexpected(loaded.error());
  return loaded->Config.GroupWritableRoot;
}

struct place {
  std::string path;
  bool mustExist;
};

}  // namespace

Status CheckRootPrivate(std::string_view root) {
  std::vector<place> places = {{std::string(root), true}, {JoinPath({root, "rules.toml"}), false}};
  auto entries = ListDir(std::string(root));
  if (!entries)
    return FailWrap(entries.error(), fmt::format("read data root {}", root));
  for (const DirEntry& e : *entries) {
    if (!e.IsDir || e.Name.starts_with('.'))
      continue;
    const std::string folder = JoinPath({root, e.Name});
    const std::string definition = JoinPath({folder, "account.toml"});
    struct stat st;
    if (::stat(definition.c_str(), &st) != 0)
      continue;
    places.push_back({folder, true});
    places.push_back({definition, true});
  }
  std::optional<bool> groupAllowed;  // read from the user config when first needed
  const uid_t me = ::geteuid();
  for (const place& p : places) {
    struct stat st;
    if (::stat(p.path.c_str(), &st) != 0) {
      if (errno == ENOENT && !p.mustExist)
        continue;
      return std::unexpected(OSError("stat", p.path, errno));
    }
    // A device or a pipe in place of a file is refused by its reader.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      continue;
    if (st.st_uid != me && st.st_uid != 0) {
      return Failf(
          "{} is owned by another user (uid {}): its files decide which programs orvex runs as "
          "you; make it yours with: chown {} {}",
          p.path, st.st_uid, me, shellWord(p.path));
    }
    const bool others = (st.st_mode & S_IWOTH) != 0;
    bool group = (st.st_mode & S_IWGRP) != 0;
    if (group && !others) {
      if (!groupAllowed) {
        auto shared = groupShared();
        if (!shared)
          return std::unexpected(shared.error());
        groupAllowed = *shared;
      }
      group = !*groupAllowed;
    }
    if (!others && !group)
      continue;
    const std::string_view who = others && group ? "its group and others"
                                 : others        ? "others"
                                                 : "its group";
    const std::string_view mode = others && group ? "go-w" : others ? "o-w" : "g-w";
    std::string fix = fmt::format(
        "{} is writable by {}, who could make orvex run a program as you; fix it with: chmod {} {}",
        p.path, who, mode, shellWord(p.path));
    if (group && !others)
      fix +=
          ", or share the data root with the group by group_writable_root = true in the user "
          "configuration file";
    return Fail(fix);
  }
  return {};
}

}  // namespace orvex::config
