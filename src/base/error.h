// Failures as values: every operation that can fail returns a Result. The
// message reads from the outermost context to the innermost cause.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvex {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// A failure with the given message, convertible to any Result.
[[nodiscard]] inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

template <class... Args>
[[nodiscard]] std::unexpected<Error> Failf(fmt::format_string<Args...> format, Args&&... args) {
  return Fail(fmt::format(format, std::forward<Args>(args)...));
}

// "context: inner".
[[nodiscard]] inline Error Wrap(const Error& inner, std::string_view context) {
  return Error{fmt::format("{}: {}", context, inner.message)};
}

[[nodiscard]] inline std::unexpected<Error> FailWrap(const Error& inner, std::string_view context) {
  return std::unexpected<Error>(Wrap(inner, context));
}

// An operating-system failure: "OP PATH: strerror(errnum)", e.g.
// "open /x.csv: No such file or directory".
[[nodiscard]] Error OSError(std::string_view op, std::string_view path, int errnum);

// strerror(errnum) as a string, thread-safe.
[[nodiscard]] std::string ErrnoText(int errnum);

}  // namespace orvex
