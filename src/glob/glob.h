// Case-insensitive whole-text wildcard matching with * and ?, the one
// pattern language of rules and include patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::glob {

// Whether the whole text matches the pattern, letter case ignored.
bool Match(std::string_view pattern, std::string_view text);

// A pattern decoded and upper-cased once, for matching it against many texts
// (a rule against every stored row). Same result as Match.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  bool Match(std::string_view text) const;

 private:
  bool ascii_;
  std::vector<char32_t> runes_;  // upper-cased code points
};

}  // namespace orvex::glob
