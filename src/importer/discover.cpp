// Statement discovery and file checksums: which files of an account folder
// are statements, and the SHA-256 that tells whether one changed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file.h"
#include "base/path.h"
#include "glob/glob.h"
#include "importer/internal.h"

namespace orvex::importer {

bool matchAny(const std::vector<std::string>& patterns, std::string_view name) {
  for (const auto& p : patterns) {
    if (glob::Match(p, name))
      return true;
  }
  return false;
}

orvex::Result<std::vector<std::string>> statementFiles(const config::Account& account) {
  DIR* dir = ::opendir(account.Dir.c_str());
  if (!dir) {
    return FailWrap(OSError("open", account.Dir, errno),
                    fmt::format("read account dir {}", account.Dir));
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  std::vector<std::string> paths;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      const std::string full = JoinPath({account.Dir, name});
      is_dir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir || name.starts_with('.') || name == "account.toml")
      continue;
    if (!account.Include.empty() && !matchAny(account.Include, name))
      continue;
    paths.push_back(JoinPath({account.Dir, name}));
  }
  if (errno != 0) {
    return FailWrap(OSError("readdirent", account.Dir, errno),
                    fmt::format("read account dir {}", account.Dir));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

orvex::Result<std::string> checksum(const std::string& path) {
  auto opened = OpenRegularFile(path);
  if (!opened)
    return std::unexpected(opened.error());
  const int fd = *opened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Sha256 sha;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(OSError("read", path, errno));
    }
    sha.Update(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  return sha.Hex();
}

}  // namespace orvex::importer
