// UTF-8 decoding and encoding with the program's one rule for bad input: a
// byte that does not start a valid sequence is one U+FFFD character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[pos] and advances pos past it. An invalid,
// overlong, surrogate or truncated sequence yields U+FFFD and advances by one
// byte; `valid` (when given) tells the two cases apart.
char32_t DecodeRune(std::string_view s, std::size_t& pos, bool* valid = nullptr);

// Appends the UTF-8 form of c (U+FFFD for values that are no code point).
void AppendRune(std::string& out, char32_t c);

// A C0 or C1 control character, DEL and ESC among them: never written to a
// terminal as it is.
inline bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// s as it may reach a terminal: control characters become U+FFFD, as the
// browser draws them, so that data cannot move the cursor, clear a line or
// change colours; so do bytes 0x80-0x9F that are not UTF-8 (C1 controls to
// an 8-bit terminal). Other invalid bytes stay as they are. keepNewlines
// leaves '\n' for text of several lines (a message); in a table cell it is
// replaced too.
std::string Printable(std::string_view s, bool keepNewlines = false);

// Number of code points, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

// The Unicode White_Space property.
bool IsSpace(char32_t c);

// A currency sign: Unicode's general category Sc ($, €, £, ...).
bool IsCurrencySign(char32_t c);

// The simple one-to-one upper-case mapping of one code point; characters
// without a single upper-case counterpart stay as they are.
char32_t UpperRune(char32_t c);

// a and b equal when ASCII letters are compared without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// s without white space at both ends (invalid bytes are not white space).
std::string_view TrimSpace(std::string_view s);

// The first n code points of s (all of s when shorter), as bytes of s.
std::string_view PrefixRunes(std::string_view s, std::size_t n);
// The same with an ellipsis (U+2026) after it when that cut anything.
std::string ClipRunes(std::string_view s, std::size_t n);

// The candidate a mistyped word most likely meant: at most two edits away,
// letter case ignored, and fewer edits than the candidate has bytes; empty
// when none is that close. Of equally close ones, the first.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace orvex
