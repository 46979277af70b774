#include "base/error.h"

#include <cstring>

namespace orvex {

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  return std::string(strerror_r(errnum, buf, sizeof buf));
}

Error OSError(std::string_view op, std::string_view path, int errnum) {
  return Error{fmt::format("{} {}: {}", op, path, ErrnoText(errnum))};
}

}  // namespace orvex
