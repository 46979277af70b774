// The two text forms that messages embed: a double-quoted string with
// backslash escapes, and a list written as "[a b c]".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvex {

// s in double quotes; quotes, backslashes, control and non-printable
// characters escaped, invalid UTF-8 bytes as \xhh.
std::string Quote(std::string_view s);

// The elements separated by single spaces inside square brackets.
std::string FormatList(std::span<const std::string> items);

}  // namespace orvex
