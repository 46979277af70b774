// The one owner of descriptors, directory listings and whole-file reads.
// Statement files open as regular files only, so that a named pipe or a
// device in an account folder can neither block an import nor feed it
// forever; configuration files are read the same way, whole, up to a limit.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex {

// What one read of a file or pipe asks for: few calls for a large statement
// or a chatty child, and still small enough for the stack.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// A file descriptor, closed when the owner goes. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up; the caller closes it.
  int Release();
  // Closes the descriptor now (if any) and takes fd instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The regular file at path, open for reading, owned by the result;
// "open PATH: reason" or "open PATH: not a regular file".
[[nodiscard]] Result<UniqueFd> OpenRegularFile(const std::string& path);
// The same file as a buffered stream, closed with the result.
[[nodiscard]] Result<FilePtr> OpenRegularStream(const std::string& path);

// Every byte of fd, handed to chunk in order; "read PATH: reason", where
// path only names the file in the message.
[[nodiscard]] Status ReadChunks(const UniqueFd& fd, std::string_view path,
                                const std::function<void(std::string_view)>& chunk);

// Up to n bytes of fd into buf, 0 at the end; "read PATH: reason".
[[nodiscard]] Result<std::size_t> ReadSome(const UniqueFd& fd, std::string_view path, char* buf,
                                           std::size_t n);
// Back to the first byte of fd; "seek PATH: reason".
[[nodiscard]] Status Rewind(const UniqueFd& fd, std::string_view path);

// The whole file at path, of whatever kind; "open PATH: reason" or
// "read PATH: reason".
[[nodiscard]] Result<std::string> ReadFile(const std::string& path);
// The whole regular file at path, which must hold at most limit bytes
// (a whole number of MiB); fails as OpenRegularFile does, or with
// "read PATH: larger than N MiB". nullopt when nothing exists at path.
[[nodiscard]] Result<std::optional<std::string>> ReadRegularFileIfExists(const std::string& path,
                                                                         std::size_t limit);

// A new file for writing, made with a fresh random name: dir/prefix and
// kTempTagSize hexadecimal digits, created exclusively (never through a link
// planted there) with mode 0600. The caller renames or removes it.
struct TempFile {
  UniqueFd Fd;
  std::string Path;
};
inline constexpr std::size_t kTempTagSize = 16;
[[nodiscard]] Result<TempFile> CreateTempFile(const std::string& dir, std::string_view prefix);
// Whether name is prefix followed by a tag of CreateTempFile and then
// nothing, or one of suffixes.
bool IsTempName(std::string_view name, std::string_view prefix,
                std::initializer_list<std::string_view> suffixes = {});

// Writes bytes to path all or nothing: into a temporary file beside it
// (CreateTempFile), synced, then renamed over path, which ends up mode 0600.
[[nodiscard]] Status WriteFileAtomic(const std::string& path, std::string_view bytes);

struct DirEntry {
  std::string Name;
  bool IsDir = false;  // a directory itself, not a symbolic link to one
};

// The entries of the directory at path in name order, without "." and "..";
// "open PATH: reason" or "readdir PATH: reason".
[[nodiscard]] Result<std::vector<DirEntry>> ListDir(const std::string& path);

}  // namespace orvex
