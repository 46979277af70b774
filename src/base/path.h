// Lexical path handling: joining and cleaning never touch the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvex {

// Repeated separators collapsed, "." removed, ".." resolved against the
// element before it, no trailing separator; "" becomes ".".
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/", then cleaned ("" when all are empty).
std::string JoinPath(std::initializer_list<std::string_view> elements);

// target relative to base, both cleaned absolute or both relative paths;
// false when no lexical answer exists (one absolute and one relative, or
// base climbing with "..").
bool RelPath(std::string_view base, std::string_view target, std::string& out);

}  // namespace orvex
