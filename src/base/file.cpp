#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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

// nullopt when nothing exists at path and missingOk is set; size, when
// given, receives the file's size at opening.
Result<std::optional<UniqueFd>> openRegular(const std::string& path, bool missingOk,
                                            off_t* size = nullptr) {
  // Non-blocking, so that opening a pipe without a writer returns at once.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT && missingOk)
      return std::nullopt;
    return std::unexpected(OSError("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0)
    return std::unexpected(OSError("stat", path, errno));
  if (!S_ISREG(st.st_mode))
    return Failf("open {}: not a regular file", path);
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  if (size != nullptr)
    *size = st.st_size;
  return fd;
}

bool isDirectory(const std::string& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN)
    return e.d_type == DT_DIR;
  struct stat st;
  const std::string path = JoinPath({dir, e.d_name});
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(OSError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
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
  auto fd = openRegular(path, false);
  if (!fd)
    return std::unexpected(fd.error());
  return std::move(**fd);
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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return std::unexpected(OSError("open", path, errno));
  std::string data;
  auto st = ReadChunks(fd, path, [&](std::string_view chunk) { data.append(chunk); });
  if (!st)
    return std::unexpected(st.error());
  return data;
}

Result<std::optional<std::string>> ReadRegularFileIfExists(const std::string& path,
                                                           std::size_t limit) {
  off_t size = 0;
  auto fd = openRegular(path, true, &size);
  if (!fd)
    return std::unexpected(fd.error());
  if (!*fd)
    return std::nullopt;
  const auto tooLarge = [&] { return Failf("read {}: larger than {} MiB", path, limit >> 20); };
  if (static_cast<std::uintmax_t>(size) > limit)
    return tooLarge();
  // Read up to one byte past the limit, so that a file growing while it is
  // read ends at the limit too.
  std::string data(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == data.size())
      data.resize(std::min(limit + 1, data.size() + kReadChunk));
    if (got == limit + 1)
      return tooLarge();
    auto n = ReadSome(fd->value(), path, data.data() + got, data.size() - got);
    if (!n)
      return std::unexpected(n.error());
    if (*n == 0)
      break;
    got += *n;
  }
  data.resize(got);
  return data;
}

Result<TempFile> CreateTempFile(const std::string& dir, std::string_view prefix) {
  constexpr int kTries = 8;
  for (int attempt = 0;; ++attempt) {
    unsigned char bytes[kTempTagSize / 2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
      if (n < 0 && errno != EINTR)
        return std::unexpected(OSError("getrandom", dir, errno));
      got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::string path = JoinPath({dir, std::string(prefix)});
    for (const unsigned char b : bytes)
      path += fmt::format("{:02x}", b);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       S_IRUSR | S_IWUSR));
    if (fd) {
      // The mode asked for is narrowed by the umask, never widened; and a
      // umask could take the owner's own rights away.
      if (::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return std::unexpected(OSError("chmod", path, err));
      }
      return TempFile{std::move(fd), std::move(path)};
    }
    if (errno != EEXIST || attempt + 1 == kTries)
      return std::unexpected(OSError("create", path, errno));
  }
}

bool IsTempName(std::string_view name, std::string_view prefix,
                std::initializer_list<std::string_view> suffixes) {
  if (!name.starts_with(prefix) || name.size() < prefix.size() + kTempTagSize)
    return false;
  const std::string_view tag = name.substr(prefix.size(), kTempTagSize);
  if (!std::all_of(tag.begin(), tag.end(), isHex))
    return false;
  const std::string_view rest = name.substr(prefix.size() + kTempTagSize);
  return rest.empty() || std::find(suffixes.begin(), suffixes.end(), rest) != suffixes.end();
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto tmp = CreateTempFile(slash == 0 ? "/" : dir, "." + name + ".");
  if (!tmp)
    return std::unexpected(tmp.error());
  auto done = [&]() -> Status {
    auto written = writeAll(tmp->Fd.Get(), bytes, tmp->Path);
    if (!written)
      return written;
    if (::fsync(tmp->Fd.Get()) != 0)
      return std::unexpected(OSError("sync", tmp->Path, errno));
    tmp->Fd.Reset();
    if (::rename(tmp->Path.c_str(), path.c_str()) != 0)
      return std::unexpected(OSError("rename", tmp->Path, errno));
    return {};
  }();
  if (!done)
    ::unlink(tmp->Path.c_str());
  return done;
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
