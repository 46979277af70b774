// Shared pieces of the fuzz targets: splitting one input into parts, a check
// that stops the run with the failing input shown, and small independent
// reference helpers (UTF-8 decoding, white space, calendar dates) that the
// targets compare the program's own functions against. Deliberately written
// without the program's helpers, so that a fault there cannot hide itself.
#pragma once

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::fuzz {

// Printable form of bytes for failure reports.
inline std::string Show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property failed: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// CHECK(cond, detail-string): a broken property is a crash for libFuzzer, which
// then saves the input.
#define CHECK(cond, detail)                                   \
  do {                                                        \
    if (!(cond))                                              \
      ::orvex::fuzz::Fail(__FILE__, __LINE__, #cond, detail); \
  } while (0)

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input split at NUL bytes (at most `max` parts; the last keeps the rest).
inline std::vector<std::string_view> SplitNUL(std::string_view s, size_t max = SIZE_MAX) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max) {
    size_t i = s.find('\0');
    if (i == std::string_view::npos)
      break;
    parts.push_back(s.substr(0, i));
    s.remove_prefix(i + 1);
  }
  parts.push_back(s);
  return parts;
}

// Calls fn(line, pageEnds) for each line of a layout text, lines ending at a
// line feed or a form feed (pageEnds: this one ended at a form feed).
template <class F>
void EachLayoutLine(std::string_view text, F&& fn) {
  for (size_t at = 0; at <= text.size();) {
    const size_t end = text.find_first_of("\n\f", at);
    if (end == std::string_view::npos) {
      fn(text.substr(at), false);
      return;
    }
    fn(text.substr(at, end - at), text[end] == '\f');
    at = end + 1;
  }
}

// Strict UTF-8: overlong forms, surrogates, values above U+10FFFF and
// truncated sequences are invalid; an invalid byte is one U+FFFD.
inline char32_t DecodeOne(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < s.size() && b(k) >= lo && b(k) <= hi;
  };
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
    char32_t r = (c & 0x1Fu) << 6 | (b(i + 1) & 0x3Fu);
    i += 2;
    return r;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2)) {
      char32_t r = (c & 0x0Fu) << 12 | (b(i + 1) & 0x3Fu) << 6 | (b(i + 2) & 0x3Fu);
      i += 3;
      return r;
    }
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3)) {
      char32_t r = (c & 0x07u) << 18 | (b(i + 1) & 0x3Fu) << 12 | (b(i + 2) & 0x3Fu) << 6 |
                   (b(i + 3) & 0x3Fu);
      i += 4;
      return r;
    }
  }
  i += 1;
  return 0xFFFD;
}

inline std::vector<char32_t> Decode(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();)
    out.push_back(DecodeOne(s, i));
  return out;
}

inline void Encode(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t c = DecodeOne(s, i);
    if (c == 0xFFFD && !(i - at == 3 && s.substr(at, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

// The Unicode White_Space property, listed out.
inline bool WhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims white space at both ends (an invalid byte is not white space).
inline std::string_view Trim(std::string_view s) {
  std::vector<size_t> starts;
  std::vector<char32_t> cps;
  for (size_t i = 0; i < s.size();) {
    starts.push_back(i);
    cps.push_back(DecodeOne(s, i));
  }
  size_t a = 0, b = cps.size();
  auto ws = [&](size_t k) {  // an invalid byte decodes to U+FFFD, never white space
    return WhiteSpace(cps[k]);
  };
  while (a < b && ws(a))
    ++a;
  while (b > a && ws(b - 1))
    --b;
  size_t from = a < cps.size() ? starts[a] : s.size();
  size_t to = b < cps.size() ? starts[b] : s.size();
  return s.substr(from, to - from);
}

// The simple (one-to-one) upper-case mapping. utf8proc maps U+00DF to U+1E9E,
// which is no simple mapping of the Unicode data (U+00DF has none).
inline char32_t SimpleUpper(char32_t c) {
  if (c == 0xDF)
    return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

inline bool LeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

inline int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// YYYY-MM-DD naming a day that exists.
inline bool ValidISODate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-')
    return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9')
      return false;
  int y = std::atoi(std::string(d.substr(0, 4)).c_str());
  int m = (d[5] - '0') * 10 + (d[6] - '0');
  int day = (d[8] - '0') * 10 + (d[9] - '0');
  return m >= 1 && m <= 12 && day >= 1 && day <= DaysIn(y, m);
}

// A scratch file that fuzz targets write inputs to (for functions that read
// paths); one per process, rewritten for every input.
std::string WriteScratch(std::string_view name, std::string_view bytes);
std::string ScratchDir();

}  // namespace orvex::fuzz
