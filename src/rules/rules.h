// Applies the rules of rules.toml: the first rule whose conditions all hold
// gives the rule tag and the rule transfer mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "glob/glob.h"
#include "model/model.h"
#include "rules/prefilter.h"

namespace orvex::rules {

// The rules of one rules.toml, in file order, with their patterns compiled
// once. An engine never re-reads the file and does not change after it is
// built; the default one has no rules.
class Engine {
 public:
  Engine() = default;
  explicit Engine(const config::Rules& rules);

  // The first rule whose conditions all hold for the transaction of that
  // account, or nullptr. The rule belongs to the engine.
  const config::Rule* Match(std::string_view accountSlug, const model::Transaction& txn) const;

  // Calls fn(index) for every rule whose conditions all hold, by its position
  // in file order (from 0), first to last, while fn returns true; the first
  // is Match's. For the commands that explain or check rules.
  template <class F>
  void EachMatch(std::string_view accountSlug, const model::Transaction& txn, F&& fn) const {
    eachMatch(accountSlug, txn, nullptr, const_cast<void*>(static_cast<const void*>(&fn)),
              [](void* ctx, std::size_t index) -> bool {
                return (*static_cast<std::remove_reference_t<F>*>(ctx))(index);
              });
  }
  // The rules in file order.
  std::size_t Size() const { return rules_.size(); }
  const config::Rule& At(std::size_t index) const { return rules_[index].rule; }

  struct Applied {
    std::string Tag;
    bool Transfer = false;
  };
  // Match's tag and transfer mark; empty and false when no rule matches.
  Applied ApplyTxn(std::string_view accountSlug, const model::Transaction& txn) const;
  // The same for a transaction whose description the caller has normalised
  // already (model::NormalizeDescription of txn.Description), as an import
  // has it for the fingerprint, so that it is not normalised twice.
  Applied ApplyNormalized(std::string_view accountSlug, const model::Transaction& txn,
                          std::string_view normalizedDescription) const;
  // The position of Match's rule for such a transaction, or none.
  std::optional<std::size_t> FirstNormalized(std::string_view accountSlug,
                                             const model::Transaction& txn,
                                             std::string_view normalizedDescription) const;

  // What the engine's verdicts depend on: its rules and the version of its
  // matching. Engines of equal digests give every row the same result.
  std::string Digest() const;

 private:
  // normalized, when not null, is the description normalised already.
  void eachMatch(std::string_view accountSlug, const model::Transaction& txn,
                 const std::string_view* normalized, void* ctx,
                 bool (*fn)(void*, std::size_t)) const;
  const config::Rule* first(std::string_view accountSlug, const model::Transaction& txn,
                            const std::string_view* normalized) const;
  std::optional<std::size_t> firstIndex(std::string_view accountSlug, const model::Transaction& txn,
                                        const std::string_view* normalized) const;

  struct compiledRule {
    config::Rule rule;
    // None for an empty pattern, which is no condition.
    std::optional<glob::Pattern> match, counterparty, type;
  };
  std::vector<compiledRule> rules_;
  // Which rules can match a row: keyed on one literal of a text each, or
  // candidates always.
  literalScanner description_, counterparty_, type_;
  ruleMask always_;
};

// The engine over the document's rules; it cannot fail, as loading has
// checked them.
Engine New(const config::Rules& rules);

}  // namespace orvex::rules
