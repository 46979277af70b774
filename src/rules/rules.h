// Applies the rules of rules.toml: the first rule whose conditions all hold
// gives the rule tag and the rule transfer mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "glob/glob.h"
#include "model/model.h"
#include "store/store.h"

namespace orvex::rules {

struct Engine {
  std::vector<config::Rule> rules;

  // The patterns of each rule, compiled once by New; an engine built without
  // New matches the pattern texts directly.
  struct Compiled {
    std::optional<glob::Pattern> Match, Counterparty, Type;
  };
  std::vector<Compiled> compiled;

  // The first matching rule, or nullptr.
  const config::Rule* Match(std::string_view accountSlug, const model::Transaction& txn) const;
  struct Applied {
    std::string Tag;
    bool Transfer = false;
  };
  Applied ApplyTxn(std::string_view accountSlug, const model::Transaction& txn) const;
  // Re-applies the rules to every stored row; writes only changed rows.
  [[nodiscard]] Result<int64_t> Retag(store::DB& db) const;
};

Engine New(const config::Rules& rules);

}  // namespace orvex::rules
