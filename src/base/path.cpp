/*
 * Treats paths purely as text: split cuts them into non-empty parts and CleanPath rebuilds a path
 * from what remains. JoinPath and RelPath both go through CleanPath, which lets RelPath compare
 * part by part. Symbolic links are not consulted, so "a/.." is "." wherever a leads.
 */
#include "base/path.h"

#include <vector>

namespace orvex {
namespace {

// The parts are views into p, whose text must outlive them.
std::vector<std::string_view> split(std::string_view p) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    const std::size_t j = p.find('/', i);
    const std::size_t end = j == std::string_view::npos ? p.size() : j;
    if (end > i)
      parts.push_back(p.substr(i, end - i));
    if (j == std::string_view::npos)
      break;
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> out;
  for (std::string_view part : split(path)) {
    if (part == ".")
      continue;
    if (part == "..") {
      // A ".." cancels the part before it unless that is a kept "..". So "a/../.." gives "..",
      // while "/../a" gives "/a", as nothing lies above the root.
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = rooted ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0)
      result.push_back('/');
    result.append(out[i]);
  }
  if (result.empty())
    return ".";
  return result;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty())
      continue;
    if (!joined.empty())
      joined.push_back('/');
    joined.append(e);
  }
  if (joined.empty())
    return "";
  return CleanPath(joined);
}

bool RelPath(std::string_view base, std::string_view target, std::string& out) {
  const std::string b = CleanPath(base);
  const std::string t = CleanPath(target);
  if ((b.front() == '/') != (t.front() == '/'))
    return false;
  // "." must count as no parts, or it would be taken for a directory to climb out of.
  std::vector<std::string_view> bp = split(b == "." ? std::string_view() : std::string_view(b));
  std::vector<std::string_view> tp = split(t == "." ? std::string_view() : std::string_view(t));
  std::size_t common = 0;
  while (common < bp.size() && common < tp.size() && bp[common] == tp[common])
    ++common;
  // Leaving a named part takes one "..", but undoing a ".." would need a directory name that the
  // text does not hold.
  for (std::size_t i = common; i < bp.size(); ++i) {
    if (bp[i] == "..")
      return false;
  }
  std::string r;
  for (std::size_t i = common; i < bp.size(); ++i)
    r += r.empty() ? ".." : "/..";
  for (std::size_t i = common; i < tp.size(); ++i) {
    if (!r.empty())
      r.push_back('/');
    r.append(tp[i]);
  }
  out = r.empty() ? "." : r;
  return true;
}

}  // namespace orvex
