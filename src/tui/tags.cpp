// The tags the browser knows, for the completion of its tag inputs and the
// hint on a tag that looks like a known one misspelt: those of the index and
// those the rules give.
#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "tui/internal.h"

namespace orvex::tui {

namespace {

// Upper-cased by the simple mapping, so that matches ignore letter case.
std::u32string folded(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();)
    out.push_back(UpperRune(DecodeRune(s, pos)));
  return out;
}

// Whether a and b differ by one character put in, taken out or changed.
bool oneApart(const std::u32string& a, const std::u32string& b) {
  if (a.size() > b.size())
    return oneApart(b, a);
  if (b.size() - a.size() > 1)
    return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i])
    ++i;
  if (a.size() == b.size())
    return a.substr(i + 1) == b.substr(i + 1);
  return a.substr(i) == b.substr(i + 1);
}

}  // namespace

const std::vector<std::string>& knownTags(Model& m) {
  if (m.KnownTags)
    return *m.KnownTags;
  std::set<std::string, std::less<>> tags;
  for (std::size_t i = 0; i < m.Engine.Size(); ++i) {
    if (!m.Engine.At(i).Tag.empty())
      tags.insert(m.Engine.At(i).Tag);
  }
  auto stored = m.DB->Tags();
  if (!stored) {
    m.Err = stored.error();
  } else {
    tags.insert(stored->begin(), stored->end());
  }
  m.KnownTags.emplace(tags.begin(), tags.end());
  return *m.KnownTags;
}

std::vector<std::string> tagMatches(const Model& m, std::string_view prefix) {
  std::vector<std::string> out;
  if (!m.KnownTags)
    return out;
  const std::u32string want = folded(prefix);
  for (const std::string& tag : *m.KnownTags) {
    if (folded(tag).starts_with(want))
      out.push_back(tag);
  }
  return out;
}

std::optional<std::string> nearTag(const Model& m, std::string_view tag) {
  if (!m.KnownTags || tag.empty())
    return std::nullopt;
  const auto& known = *m.KnownTags;
  if (std::binary_search(known.begin(), known.end(), tag, std::less<>()))
    return std::nullopt;
  const std::u32string want = folded(tag);
  for (const std::string& k : known) {
    const std::u32string have = folded(k);
    if (have == want || oneApart(have, want))
      return k;
  }
  return std::nullopt;
}

}  // namespace orvex::tui
