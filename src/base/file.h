// Opening statement files for reading: regular files only, so that a named
// pipe or a device in an account folder can neither block an import nor feed
// it forever.
#pragma once

#include <string>

#include "base/error.h"

namespace orvex {

// A descriptor for reading the regular file at path (the caller closes it);
// "open PATH: reason" or "open PATH: not a regular file".
[[nodiscard]] Result<int> OpenRegularFile(const std::string& path);

}  // namespace orvex
