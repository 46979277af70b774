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

std::optional<glob::Pattern> compile(const std::string& pattern) {
  if (pattern.empty())
    return std::nullopt;
  return glob::Pattern(pattern);
}

bool meets(const std::optional<glob::Pattern>& pattern, std::string_view text) {
  return !pattern || pattern->Match(text);
}

}  // namespace

Engine::Engine(const config::Rules& rules) {
  rules_.reserve(rules.Rule.size());
  for (const config::Rule& r : rules.Rule)
    rules_.push_back({r, compile(r.Match), compile(r.Counterparty), compile(r.Type)});
}

Engine New(const config::Rules& rules) {
  return Engine(rules);
}

const config::Rule* Engine::Match(std::string_view accountSlug,
                                  const model::Transaction& txn) const {
  const config::Rule* first = nullptr;
  EachMatch(accountSlug, txn, [&](std::size_t i) {
    first = &rules_[i].rule;
    return false;
  });
  return first;
}

void Engine::eachMatch(std::string_view accountSlug, const model::Transaction& txn, void* ctx,
                       bool (*fn)(void*, std::size_t)) const {
  if (rules_.empty())
    return;
  const Normalized& n = normalize(txn);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const compiledRule& c = rules_[i];
    if (!c.rule.Account.empty() && c.rule.Account != accountSlug)
      continue;
    if (meets(c.match, n.description) && meets(c.counterparty, n.counterparty) &&
        meets(c.type, n.type) && !fn(ctx, i))
      return;
  }
}

Engine::Applied Engine::ApplyTxn(std::string_view accountSlug,
                                 const model::Transaction& txn) const {
  const config::Rule* rule = Match(accountSlug, txn);
  if (rule == nullptr)
    return {};
  return {.Tag = rule->Tag, .Transfer = rule->Transfer};
}

Result<int64_t> Engine::Retag(store::DB& db, std::optional<int64_t> upToID) const {
  std::vector<store::RuleAssignment> changed;
  if (upToID && *upToID <= 0)
    return 0;
  // Streamed rather than collected: only the changed rows are kept.
  auto read = db.EachTransaction({.MaxID = upToID}, [&](const model::Transaction& txn) {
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
