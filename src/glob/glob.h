// Case-insensitive whole-text wildcard matching with * and ?, the one
// pattern language of rules and include patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::glob {

// Whether the whole text matches the pattern, letter case ignored.
bool Match(std::string_view pattern, std::string_view text);

// A text upper-cased once, for matching it against many patterns (every rule
// against one row).
struct Folded {
  // The upper-cased text, UTF-8 (each invalid byte became U+FFFD).
  std::string Upper;
  // Its code points; left empty when the text is ASCII, as Upper holds them.
  std::vector<char32_t> Runes;
  bool ASCII = true;
};

// Fills out with text upper-cased, reusing its capacity.
void Fold(std::string_view text, Folded& out);
// The same for a text that is upper-cased UTF-8 already (what Fold or the
// normal form of a description give): since the upper case of an upper-case
// letter is itself, it only decodes.
void FoldUpper(std::string_view text, Folded& out);

// A pattern decoded and upper-cased once, for matching it against many texts
// (a rule against every stored row). Same result as Match.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  bool Match(std::string_view text) const;
  bool Match(const Folded& text) const;
  // The longest run of plain characters in the pattern, upper-cased UTF-8
  // (the first of equal length): the Upper of every text that the pattern
  // matches contains it. Empty when the pattern is only wildcards.
  std::string Literal() const;

 private:
  bool ascii_;
  std::vector<char32_t> runes_;  // upper-cased code points
};

}  // namespace orvex::glob
