// The prefilter of the rule engine: which rules can match a row, found by one
// scan of each of its texts instead of one glob walk per rule. Every rule is
// keyed on the longest literal of its patterns, and all the keys of one text
// are found together by an automaton over the upper-cased bytes; a rule
// without a literal is a candidate for every row. It narrows, it does not
// decide: the candidates still meet their patterns whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::rules {

// The rules of an engine as bits, rule i at bit i % 64 of word i / 64.
using ruleMask = std::vector<uint64_t>;

// Aho-Corasick over the literals of one text field, a dense table over the
// bytes that occur in them.
class literalScanner {
 public:
  // The rule whose key is literal (not empty), before build.
  void add(std::string_view literal, std::size_t rule);
  // Ends the adding; rules is the number of rules of the engine.
  void build(std::size_t rules);
  bool empty() const { return !built_ || outputs_.empty(); }
  // Sets in mask the bits of the rules whose literal occurs in text.
  void scan(std::string_view text, ruleMask& mask) const;

 private:
  // The literals and their rules until build.
  std::vector<std::pair<std::string, std::size_t>> literals_;
  // The byte classes: 0 is every byte that occurs in no literal.
  uint8_t classOf_[256] = {};
  int classes_ = 1;
  // The transitions, classes_ per state; state 0 is the root.
  std::vector<int32_t> next_;
  // Per state: the index into outputs_ of the rules found on reaching it
  // (its own literals and those ending in its suffixes), or -1.
  std::vector<int32_t> output_;
  std::vector<ruleMask> outputs_;
  bool built_ = false;
};

}  // namespace orvex::rules
