// glob Match against a slow reference: dynamic programming over the
// upper-cased code points (invalid bytes as U+FFFD) of pattern and text.
// Input: pattern, a NUL byte, text. Also checks that a pattern without
// wildcards matches itself in other letter case, and that Match is unchanged
// by adding a star to a star.
#include <string>
#include <vector>

#include "common.h"
#include "glob/glob.h"

namespace {

using namespace orvex::fuzz;

std::vector<char32_t> Upper(std::string_view s) {
  std::vector<char32_t> out = Decode(s);
  for (char32_t& c : out)
    c = SimpleUpper(c);
  return out;
}

bool Reference(std::string_view pattern, std::string_view text) {
  std::vector<char32_t> p = Upper(pattern), t = Upper(text);
  // m[j]: the pattern prefix consumed so far matches the text prefix of length j.
  std::vector<char> m(t.size() + 1, 0), next(t.size() + 1, 0);
  m[0] = 1;
  for (char32_t pc : p) {
    std::fill(next.begin(), next.end(), 0);
    if (pc == '*') {
      char any = 0;
      for (size_t j = 0; j <= t.size(); ++j) {
        any |= m[j];
        next[j] = any;
      }
    } else {
      for (size_t j = 0; j < t.size(); ++j)
        if (m[j] && (pc == '?' || pc == t[j]))
          next[j + 1] = 1;
    }
    m.swap(next);
  }
  return m[t.size()];
}

std::string Lower(std::string_view s) {
  std::string out;
  for (char32_t c : Decode(s))
    Encode(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;  // the reference is quadratic
  auto parts = SplitNUL(AsText(data, size), 2);
  std::string_view pattern = parts[0];
  std::string_view text = parts.size() > 1 ? parts[1] : std::string_view();

  bool got = orvex::glob::Match(pattern, text);
  bool want = Reference(pattern, text);
  CHECK(got == want,
        "Match(" + Show(pattern) + ", " + Show(text) + ") = " + (got ? "true" : "false"));

  if (pattern.find_first_of("*?") == std::string_view::npos) {
    CHECK(orvex::glob::Match(pattern, pattern),
          "a literal pattern does not match itself: " + Show(pattern));
    std::string lower = Lower(pattern);
    CHECK(orvex::glob::Match(pattern, lower) == Reference(pattern, lower),
          "Match(" + Show(pattern) + ", " + Show(lower) + ")");
  }
  size_t star = pattern.find('*');
  if (star != std::string_view::npos) {
    std::string doubled(pattern);
    doubled.insert(star, "*");
    CHECK(orvex::glob::Match(doubled, text) == got,
          "a doubled star changed the result: " + Show(doubled));
  }
  return 0;
}
