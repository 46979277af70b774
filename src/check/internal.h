// The rules' part of check, apart so that it can be fed row by row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "config/config.h"
#include "model/model.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::check {

// What the rows seen so far say of each rule: whether it held for any, and
// whether it was the first to hold (so gave the row its tag) for any.
class ruleUse {
 public:
  explicit ruleUse(const rules::Engine& engine);
  // As if rows had been seen that gave these rules their result.
  ruleUse(const rules::Engine& engine, const std::vector<bool>& won);
  void see(std::string_view slug, const model::Transaction& txn);
  // Takes in what later saw of rows that come after this one's, as if this
  // had seen them itself: the two halves of the rows can be seen apart.
  void merge(const ruleUse& later);
  // Every rule has given some row its tag: nothing more to learn.
  bool settled() const { return unsettled_ == 0; }
  // Whether rule index gave some row its tag, and the rule that first took
  // a row from it while it had given none.
  bool won(std::size_t index) const { return won_[index]; }
  std::optional<std::size_t> shadowedBy(std::size_t index) const { return shadowedBy_[index]; }
  // The warnings of the rules that never gave a row its tag.
  // Rules in `known` (by index) have an error already and get no warning.
  void report(const config::KeyReport& keys, const std::vector<bool>& known,
              std::vector<Problem>& out) const;

 private:
  const rules::Engine& engine_;
  std::vector<bool> won_;
  std::vector<std::optional<std::size_t>> shadowedBy_;
  std::size_t unsettled_;
};

// The problems of the rules that need no rows: patterns that look like
// regular expressions, accounts that do not exist. Which rules have one.
std::vector<bool> checkRuleText(const config::Rules& rules, const config::KeyReport& keys,
                                const std::vector<std::string>& slugs, std::vector<Problem>& out);

// "rules.toml line N" for the rule at index.
std::string ruleWhere(const config::KeyReport& keys, std::size_t index);

}  // namespace orvex::check
