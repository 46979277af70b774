/*
 * Builds the small pieces of text that messages embed: quoted strings, sizes, counts and lists.
 * Quote walks its input with DecodeRune, which moves the position itself, and for each step adds
 * either an escape or the original bytes. QuoteClip clips first and quotes afterwards, so the
 * limit counts input bytes and the escapes can make the result longer than that. No state is kept
 * between calls.
 */
#include "base/quote.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include "base/utf8.h"

namespace orvex {
namespace {

bool printable(char32_t c) {
  if (c == ' ')
    return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    // The byte is read at start because pos has already moved past it and c is only the
    // replacement character. A lone 0xFF gives \xff, while a genuine U+FFFD in the input is valid
    // and is copied.
    if (!valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[start]));
      continue;
    }
    // Each continue goes on with the for loop, so only characters without a short escape reach the
    // tests below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (printable(c)) {
      out.append(s.substr(start, pos - start));
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string Clip(std::string_view s, std::size_t max) {
  if (s.size() <= max)
    return std::string(s);
  // s[cut] is in range because s is longer than max. With max 200 and a three-byte character
  // starting at byte 199, s[200] is a continuation byte and cut goes back to 199. The ellipsis is
  // added on top of max.
  std::size_t cut = max;
  // Back to the first byte of a UTF-8 sequence, so that the cut does not
  // leave half a character behind.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80 && max - cut < 3)
    --cut;
  return std::string(s.substr(0, cut)) + "\u2026";
}

std::string QuoteClip(std::string_view s) {
  return Quote(Clip(s));
}

std::string FormatSize(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = 1024 * kKiB;
  // Only exact multiples take a larger unit, so no digits are lost: 65536 gives "64 KiB", 1536
  // stays "1536 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0)
    return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0)
    return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

// Items go in unquoted, so one that holds a space reads like two; an empty span gives "[]".
std::string FormatList(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out.push_back(' ');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

// Only 1 takes the singular; 0 and negative counts take the plural.
std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace orvex
