// A statement file opened for reading, closed on every way out.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "base/error.h"

namespace orvex::parser {

struct fileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

// The operating system's failure reads "open PATH: reason".
[[nodiscard]] inline Result<filePtr> openFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return std::unexpected(OSError("open", path, errno));
  return filePtr(f);
}

}  // namespace orvex::parser
