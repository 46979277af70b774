// The literal automaton of the rule prefilter: a trie of the literals, made
// into a full transition table by the failure links, so that a scan is one
// table step per byte whatever the number of rules.
#include "rules/prefilter.h"

#include <deque>
#include <string>

namespace orvex::rules {

void literalScanner::add(std::string_view literal, std::size_t rule) {
  literals_.emplace_back(std::string(literal), rule);
}

void literalScanner::build(std::size_t rules) {
  built_ = true;
  for (const auto& [literal, rule] : literals_) {
    for (const char c : literal) {
      auto& cls = classOf_[static_cast<unsigned char>(c)];
      if (cls == 0)
        cls = static_cast<uint8_t>(classes_++);
    }
  }
  const std::size_t k = static_cast<std::size_t>(classes_);
  const std::size_t words = (rules + 63) / 64;
  // The trie; -1 is no edge yet.
  next_.assign(k, -1);
  std::vector<ruleMask> own(1);
  for (const auto& [literal, rule] : literals_) {
    std::size_t state = 0;
    for (const char c : literal) {
      const std::size_t at = state * k + classOf_[static_cast<unsigned char>(c)];
      if (next_[at] < 0) {
        next_[at] = static_cast<int32_t>(own.size());
        own.emplace_back();
        next_.resize(next_.size() + k, -1);
      }
      state = static_cast<std::size_t>(next_[at]);
    }
    if (own[state].empty())
      own[state].assign(words, 0);
    own[state][rule / 64] |= uint64_t{1} << (rule % 64);
  }
  literals_.clear();
  literals_.shrink_to_fit();

  // Breadth first, so that a state's failure link is done before it: the
  // missing edges of a state are those of its failure link, and its output
  // is its own literals' together with the link's.
  const std::size_t states = own.size();
  std::vector<int32_t> fail(states, 0);
  output_.assign(states, -1);
  std::deque<std::size_t> queue;
  for (std::size_t c = 0; c < k; ++c) {
    if (next_[c] < 0) {
      next_[c] = 0;
    } else {
      queue.push_back(static_cast<std::size_t>(next_[c]));
    }
  }
  auto outputOf = [&](std::size_t state) {
    const int32_t linked = state == 0 ? -1 : output_[static_cast<std::size_t>(fail[state])];
    if (own[state].empty()) {
      output_[state] = linked;
      return;
    }
    ruleMask mask = own[state];
    if (linked >= 0) {
      for (std::size_t w = 0; w < words; ++w)
        mask[w] |= outputs_[static_cast<std::size_t>(linked)][w];
    }
    output_[state] = static_cast<int32_t>(outputs_.size());
    outputs_.push_back(std::move(mask));
  };
  while (!queue.empty()) {
    const std::size_t state = queue.front();
    queue.pop_front();
    outputOf(state);
    for (std::size_t c = 0; c < k; ++c) {
      int32_t& edge = next_[state * k + c];
      const int32_t viaFail = next_[static_cast<std::size_t>(fail[state]) * k + c];
      if (edge < 0) {
        edge = viaFail;
      } else {
        fail[static_cast<std::size_t>(edge)] = viaFail;
        queue.push_back(static_cast<std::size_t>(edge));
      }
    }
  }
}

void literalScanner::scan(std::string_view text, ruleMask& mask) const {
  const std::size_t k = static_cast<std::size_t>(classes_);
  std::size_t state = 0;
  for (const char c : text) {
    state = static_cast<std::size_t>(next_[state * k + classOf_[static_cast<unsigned char>(c)]]);
    const int32_t out = output_[state];
    if (out >= 0) {
      const ruleMask& found = outputs_[static_cast<std::size_t>(out)];
      for (std::size_t w = 0; w < mask.size(); ++w)
        mask[w] |= found[w];
    }
  }
}

}  // namespace orvex::rules
