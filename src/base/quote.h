// The two text forms that messages embed: a double-quoted string with
// backslash escapes, and a list written as "[a b c]".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvex {

// s in double quotes; quotes, backslashes, control and non-printable
// characters escaped, invalid UTF-8 bytes as \xhh.
std::string Quote(std::string_view s);

// How much of an offending cell, or of a program's error output, a message
// shows: enough to recognise it, never a whole runaway line.
inline constexpr std::size_t kShownBytes = 200;

// s when it has at most max bytes; otherwise its first bytes up to max, cut
// at a character boundary, and "…".
std::string Clip(std::string_view s, std::size_t max = kShownBytes);
// Quote of the clipped text.
std::string QuoteClip(std::string_view s);

// A size for a limit in a message: "256 MiB", "64 KiB", "100 bytes".
std::string FormatSize(std::size_t bytes);

// "1 row", "2 rows": a count and the noun that agrees with it.
std::string Counted(std::int64_t n, std::string_view one, std::string_view many);

// The elements separated by single spaces inside square brackets.
std::string FormatList(std::span<const std::string> items);

}  // namespace orvex
