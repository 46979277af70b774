// A statement file opened for reading, closed on every way out.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "base/error.h"
#include "base/file.h"

namespace orvex::parser {

struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

// The operating system's failure reads "open PATH: reason"; anything but a
// regular file is refused.
[[nodiscard]] inline Result<filePtr> openFile(const std::string& path) {
  auto fd = OpenRegularFile(path);
  if (!fd)
    return std::unexpected(fd.error());
  std::FILE* f = ::fdopen(*fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::close(*fd);
    return std::unexpected(OSError("open", path, err));
  }
  return filePtr(f);
}

}  // namespace orvex::parser
