#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/path.h"

namespace orvex {
namespace {

struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// nullopt when nothing exists at path and missingOk is set.
Result<std::optional<UniqueFd>> openForRead(const std::string& path, bool missingOk) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT && missingOk)
      return std::nullopt;
    return std::unexpected(OSError("open", path, errno));
  }
  return fd;
}

Result<std::string> readAll(const UniqueFd& fd, const std::string& path) {
  std::string data;
  auto st = ReadChunks(fd, path, [&](std::string_view chunk) { data.append(chunk); });
  if (!st)
    return std::unexpected(st.error());
  return data;
}

bool isDirectory(const std::string& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN)
    return e.d_type == DT_DIR;
  struct stat st;
  const std::string path = JoinPath({dir, e.d_name});
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other)
    Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  // Not retried on EINTR: Linux frees the descriptor either way, and a retry
  // could close one that another thread has just been given.
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

Result<UniqueFd> OpenRegularFile(const std::string& path) {
  // Non-blocking, so that opening a pipe without a writer returns at once.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd)
    return std::unexpected(OSError("open", path, errno));
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0)
    return std::unexpected(OSError("stat", path, errno));
  if (!S_ISREG(st.st_mode))
    return Failf("open {}: not a regular file", path);
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<FilePtr> OpenRegularStream(const std::string& path) {
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  FilePtr f(::fdopen(fd->Get(), "rb"));
  if (!f)
    return std::unexpected(OSError("open", path, errno));
  fd->Release();  // the stream closes it now
  return f;
}

Status ReadChunks(const UniqueFd& fd, std::string_view path,
                  const std::function<void(std::string_view)>& chunk) {
  char buf[kReadChunk];
  for (;;) {
    auto n = ReadSome(fd, path, buf, sizeof buf);
    if (!n)
      return std::unexpected(n.error());
    if (*n == 0)
      return {};
    chunk(std::string_view(buf, *n));
  }
}

Result<std::size_t> ReadSome(const UniqueFd& fd, std::string_view path, char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buf, n);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      return std::unexpected(OSError("read", path, errno));
  }
}

Status Rewind(const UniqueFd& fd, std::string_view path) {
  if (::lseek(fd.Get(), 0, SEEK_SET) != 0)
    return std::unexpected(OSError("seek", path, errno));
  return {};
}

Result<std::string> ReadFile(const std::string& path) {
  auto fd = openForRead(path, false);
  if (!fd)
    return std::unexpected(fd.error());
  return readAll(**fd, path);
}

Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  auto fd = openForRead(path, true);
  if (!fd)
    return std::unexpected(fd.error());
  if (!*fd)
    return std::nullopt;
  auto data = readAll(**fd, path);
  if (!data)
    return std::unexpected(data.error());
  return std::move(*data);
}

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  std::unique_ptr<DIR, dirCloser> dir(::opendir(path.c_str()));
  if (!dir)
    return std::unexpected(OSError("open", path, errno));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir says "end" and "failed" alike with a null; only errno, cleared
    // before each call, tells them apart (isDirectory may have set it).
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0)
        return std::unexpected(OSError("readdir", path, errno));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    entries.push_back({std::string(name), isDirectory(path, *e)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

}  // namespace orvex
