// The rule engine: the first rule of rules.toml whose conditions all hold
// gives a transaction its rule tag and rule transfer mark. Re-tagging streams
// the stored rows, compares, and writes back only what changed, in one SQL
// transaction; with nothing changed it does not write at all.
#include "rules/rules.h"

#include "glob/glob.h"

namespace orvex::rules {

namespace {

// The texts a rule is matched against, normalised once per transaction.
// Reused per thread so that matching a million rows allocates nothing.
struct Normalized {
  std::string description;
  std::string counterparty;
  std::string type;
};

Normalized& normalize(const model::Transaction& txn) {
  thread_local Normalized n;
  model::NormalizeDescriptionInto(txn.Description, n.description);
  model::NormalizeDescriptionInto(txn.Counterparty, n.counterparty);
  model::NormalizeDescriptionInto(txn.Type, n.type);
  return n;
}

bool holds(const config::Rule& rule, std::string_view accountSlug, const Normalized& n) {
  if (!rule.Account.empty() && rule.Account != accountSlug)
    return false;
  if (!rule.Match.empty() && !glob::Match(rule.Match, n.description))
    return false;
  if (!rule.Counterparty.empty() && !glob::Match(rule.Counterparty, n.counterparty))
    return false;
  if (!rule.Type.empty() && !glob::Match(rule.Type, n.type))
    return false;
  return true;
}

}  // namespace

Engine New(const config::Rules& rules) {
  return Engine{.rules = rules.Rule};
}

const config::Rule* Engine::Match(std::string_view accountSlug,
                                  const model::Transaction& txn) const {
  if (rules.empty())
    return nullptr;
  const Normalized& n = normalize(txn);
  for (const config::Rule& rule : rules) {
    if (holds(rule, accountSlug, n))
      return &rule;
  }
  return nullptr;
}

Engine::Applied Engine::ApplyTxn(std::string_view accountSlug,
                                 const model::Transaction& txn) const {
  const config::Rule* rule = Match(accountSlug, txn);
  if (rule == nullptr)
    return {};
  return {.Tag = rule->Tag, .Transfer = rule->Transfer};
}

Result<int64_t> Engine::Retag(store::DB& db) const {
  std::vector<store::RuleAssignment> changed;
  // Streamed rather than collected: only the changed rows are kept.
  auto read = db.EachTransaction({}, [&](const model::Transaction& txn) {
    const config::Rule* rule = Match(txn.AccountSlug, txn);
    const std::string_view tag = rule != nullptr ? std::string_view(rule->Tag) : "";
    const bool transfer = rule != nullptr && rule->Transfer;
    if (tag != txn.RuleTag || transfer != txn.RuleTransfer) {
      changed.push_back({.ID = txn.ID, .Tag = std::string(tag), .Transfer = transfer});
    }
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  if (changed.empty())
    return 0;
  auto applied = db.ApplyRuleResults(changed);
  if (!applied)
    return std::unexpected(applied.error());
  return static_cast<int64_t>(changed.size());
}

}  // namespace orvex::rules
