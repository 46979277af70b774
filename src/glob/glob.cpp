// Whole-text wildcard matching, ignoring letter case: `*` any run, `?` one
// character, everything else itself after the simple upper-case mapping. No
// escapes, no classes, nothing special about `/` or a leading dot. One
// backtracking point (the last star) keeps the work within the product of
// the two lengths.
#include "glob/glob.h"

#include "base/utf8.h"
#include "glob/internal.h"

namespace orvex::glob {

namespace {

// The walk shared by the code-point and the ASCII form. P and T give the
// upper-cased character at an index.
template <class P, class T>
bool walk(std::size_t pn, P pat, std::size_t tn, T txt) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = 0;
  std::size_t resume = 0;
  bool starSeen = false;
  // After a star, a literal can only match where the text holds it: let the
  // star swallow every character before that at once. This is the same walk
  // as one swallowed character per round, without the rounds that fail.
  auto skip = [&](std::size_t at, std::size_t& from) {
    if (at >= pn)
      return;
    const char32_t c = pat(at);
    if (c == U'*' || c == U'?')
      return;
    while (from < tn && txt(from) != c)
      ++from;
    resume = from;
  };
  while (t < tn) {
    if (p < pn) {
      const char32_t c = pat(p);
      if (c == U'?') {
        ++p, ++t;
        continue;
      }
      if (c == U'*') {
        starSeen = true;
        star = p;
        resume = t;
        ++p;
        skip(p, t);
        continue;
      }
      if (c == txt(t)) {
        ++p, ++t;
        continue;
      }
    }
    if (!starSeen)
      return false;
    // Let the last star swallow one more character.
    t = ++resume;
    p = star + 1;
    skip(p, t);
  }
  while (p < pn && pat(p) == U'*')
    ++p;
  return p == pn;
}

bool isASCII(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  }
  return true;
}

char32_t upperASCII(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char32_t>(c - 'a' + 'A') : static_cast<char32_t>(c);
}

void decodeUpper(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t pos = 0; pos < s.size();)
    out.push_back(UpperRune(DecodeRune(s, pos)));
}

}  // namespace

bool match(const std::vector<char32_t>& pattern, const std::vector<char32_t>& text) {
  return walk(
      pattern.size(), [&](std::size_t i) { return pattern[i]; }, text.size(),
      [&](std::size_t i) { return text[i]; });
}

bool Match(std::string_view pattern, std::string_view text) {
  // Plain ASCII on both sides (rules against most descriptions, include
  // patterns against file names) needs no decoding: bytes are code points and
  // their upper-case mapping is the ASCII one. Any other byte on either side
  // takes the full path, since some non-ASCII letters upper-case to ASCII.
  if (isASCII(pattern) && isASCII(text)) {
    return walk(
        pattern.size(), [&](std::size_t i) { return upperASCII(pattern[i]); }, text.size(),
        [&](std::size_t i) { return upperASCII(text[i]); });
  }
  // Reused per thread, so that matching allocates only when a longer text
  // than any before comes along.
  thread_local std::vector<char32_t> pat;
  thread_local std::vector<char32_t> txt;
  decodeUpper(pattern, pat);
  decodeUpper(text, txt);
  return match(pat, txt);
}

Pattern::Pattern(std::string_view pattern) : ascii_(isASCII(pattern)) {
  decodeUpper(pattern, runes_);
}

void Fold(std::string_view text, Folded& out) {
  out.Runes.clear();
  out.Upper.clear();
  out.ASCII = isASCII(text);
  if (out.ASCII) {
    out.Upper.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      out.Upper[i] = static_cast<char>(upperASCII(text[i]));
    return;
  }
  decodeUpper(text, out.Runes);
  for (const char32_t c : out.Runes)
    AppendRune(out.Upper, c);
}

void FoldUpper(std::string_view text, Folded& out) {
  out.Runes.clear();
  out.Upper.assign(text);
  out.ASCII = isASCII(text);
  if (out.ASCII)
    return;
  for (std::size_t pos = 0; pos < text.size();)
    out.Runes.push_back(DecodeRune(text, pos));
}

bool Pattern::Match(const Folded& text) const {
  if (text.ASCII) {
    // ASCII bytes are their own code points, upper-cased already.
    return walk(
        runes_.size(), [&](std::size_t i) { return runes_[i]; }, text.Upper.size(),
        [&](std::size_t i) { return static_cast<char32_t>(text.Upper[i]); });
  }
  return match(runes_, text.Runes);
}

std::string Pattern::Literal() const {
  std::size_t best = 0;
  std::size_t bestLen = 0;
  for (std::size_t i = 0; i < runes_.size();) {
    if (runes_[i] == U'*' || runes_[i] == U'?') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < runes_.size() && runes_[j] != U'*' && runes_[j] != U'?')
      ++j;
    if (j - i > bestLen)
      best = i, bestLen = j - i;
    i = j;
  }
  std::string out;
  for (std::size_t i = best; i < best + bestLen; ++i)
    AppendRune(out, runes_[i]);
  return out;
}

bool Pattern::Match(std::string_view text) const {
  if (ascii_ && isASCII(text)) {
    return walk(
        runes_.size(), [&](std::size_t i) { return runes_[i]; }, text.size(),
        [&](std::size_t i) { return upperASCII(text[i]); });
  }
  thread_local std::vector<char32_t> txt;
  decodeUpper(text, txt);
  return match(runes_, txt);
}

}  // namespace orvex::glob
