/*
 * Decodes, encodes, measures, trims and cuts UTF-8 text, and finds the nearest match for a word.
 * The functions that walk text rest on DecodeRune, which moves the position by at least one byte
 * even on bad input, so their loops end. TrimSpace and PrefixRunes return views into the caller's
 * bytes, valid only as long as those are. Nearest and its helper work on bytes instead of code
 * points.
 */
#include "base/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace orvex {

// pos must be less than s.size(), since the first byte is read unchecked. A failure passes only
// one byte, so the rest is looked at again: E2 82 41 gives two replacement characters and then
// 'A'.
char32_t DecodeRune(std::string_view s, std::size_t& pos, bool* valid) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (valid)
    *valid = true;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  // Bytes that fit none of these ranges leave len at 0 and are refused below: stray continuation
  // bytes 80 to BF, C0 and C1, which could only start overlong forms, and F5 upwards, which would
  // lie beyond U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  }
  // The length is checked before the loop so that s[pos + i] cannot run past the end of s.
  if (len == 0 || pos + len > s.size()) {
    if (valid)
      *valid = false;
    ++pos;
    return kReplacementChar;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      if (valid)
        *valid = false;
      ++pos;
      return kReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The byte pattern alone lets some bad values through: E0 80 80 decodes to 0, below the min of
  // 0x800, ED A0 80 to the surrogate U+D800, and F4 90 80 80 to 0x110000.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    if (valid)
      *valid = false;
    ++pos;
    return kReplacementChar;
  }
  pos += len;
  return c;
}

void AppendRune(std::string& out, char32_t c) {
  // Replacing bad values first keeps the branches below to real code points, so what is appended
  // decodes again as valid. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Printable(std::string_view s, bool keepNewlines) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    // Printable ASCII is copied without decoding; DEL is left out of the range so that it reaches
    // the control test.
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(s[pos++]);
      continue;
    }
    const std::size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    // A byte that is not UTF-8 is kept (a Latin-1 letter of a statement read
    // raw), unless a terminal of 8-bit controls would take it for one.
    const bool shown = valid ? !IsControl(c) || (keepNewlines && c == '\n') : !IsControl(b);
    // A lone 0xE9 is copied, while a lone 0x9B and the valid pair C2 9B each become U+FFFD. That
    // takes three bytes, so the result can outgrow the reserved size.
    if (shown)
      out.append(s.substr(start, pos - start));
    else
      AppendRune(out, kReplacementChar);
  }
  return out;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) {
    // A shortcut for ASCII that counts just as DecodeRune would.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      DecodeRune(s, pos);
    }
  }
  return n;
}

bool IsCurrencySign(char32_t c) {
  if (c < 0x80)
    return c == '$';
  // The range is checked before the cast, so that a huge value cannot turn into a negative
  // utf8proc_int32_t.
  return c <= 0x10FFFF &&
         utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_SC;
}

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t UpperRune(char32_t c) {
  if (c < 0x80)
    return c >= 'a' && c <= 'z' ? c - 32 : c;
  // utf8proc maps sharp s to U+1E9E, which is no simple upper-case mapping.
  if (c == 0xDF)
    return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // Bytes outside A to Z must match exactly, so an accented letter and its upper-case form count
  // as different.
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there.
    if (!IsSpace(DecodeRune(s, next)))
      break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t back = end - 1;
    // For a trailing U+3000 (E3 80 80) back moves two bytes to E3, and the whole character is then
    // dropped at once. Stopping at start keeps the search out of what was already trimmed.
    while (back > start && end - back < 4 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) {
      --back;
    }
    // pos tells whether the decoded character really ends at end. In 41 80 it is 'A' and pos stops
    // one byte short, so the stray 0x80 stays.
    std::size_t pos = back;
    bool valid = true;
    const char32_t c = DecodeRune(s, pos, &valid);
    if (pos != end || !valid) {
      // Not one valid code point ending at `end`: the last byte stands alone.
      if (static_cast<unsigned char>(s[end - 1]) < 0x80 && IsSpace(s[end - 1])) {
        --end;
        continue;
      }
      break;
    }
    if (!IsSpace(c))
      break;
    end = back;
  }
  return s.substr(start, end - start);
}

std::string_view PrefixRunes(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  // The test on pos lets n exceed the length; the result is then all of s.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i)
    DecodeRune(s, pos);
  return s.substr(0, pos);
}

std::string ClipRunes(std::string_view s, std::size_t n) {
  // head is a prefix of s, so equal sizes mean nothing was cut. The ellipsis comes on top of the n
  // code points.
  const std::string_view head = PrefixRunes(s, n);
  if (head.size() == s.size())
    return std::string(s);
  return std::string(head) + "\u2026";
}

namespace {

// Edits that turn a into b, letter case ignored.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the edit-distance table is enough: after round i, row[j] holds the edits from the
  // first i bytes of a to the first j of b. Since bytes are compared, replacing a two-byte letter
  // with an ASCII one costs 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t up = row[j];
      const bool same = EqualFoldASCII(a.substr(i - 1, 1), b.substr(j - 1, 1));
      // The three choices are to remove a byte of a, to insert one of b, or to match or replace;
      // "lst" to "list" costs 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  constexpr std::size_t kMaxEdits = 2;
  std::string best;
  std::size_t bestEdits = kMaxEdits + 1;
  for (const auto& c : candidates) {
    const std::size_t d = editDistance(word, c);
    // Starting at 3, the strict comparison admits at most two edits and keeps the first of equals.
    // The size test stops short candidates from matching anything: "x" is two edits from "ab",
    // which has only two bytes, so it is refused.
    if (d < bestEdits && d < c.size()) {
      best = c;
      bestEdits = d;
    }
  }
  return best;
}

}  // namespace orvex
