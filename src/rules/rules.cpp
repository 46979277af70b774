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

// A condition of the rule: none when the pattern is empty; the compiled form
// when New made one.
bool meets(const std::string& pattern, const std::optional<glob::Pattern>* compiled,
           std::string_view text) {
  if (pattern.empty())
    return true;
  if (compiled != nullptr && *compiled)
    return (*compiled)->Match(text);
  return glob::Match(pattern, text);
}

bool holds(const config::Rule& rule, const Engine::Compiled* c, std::string_view accountSlug,
           const Normalized& n) {
  if (!rule.Account.empty() && rule.Account != accountSlug)
    return false;
  return meets(rule.Match, c ? &c->Match : nullptr, n.description) &&
         meets(rule.Counterparty, c ? &c->Counterparty : nullptr, n.counterparty) &&
         meets(rule.Type, c ? &c->Type : nullptr, n.type);
}

}  // namespace

Engine New(const config::Rules& rules) {
  Engine engine{.rules = rules.Rule};
  engine.compiled.reserve(engine.rules.size());
  for (const config::Rule& r : engine.rules)
    engine.compiled.push_back({compile(r.Match), compile(r.Counterparty), compile(r.Type)});
  return engine;
}

const config::Rule* Engine::Match(std::string_view accountSlug,
                                  const model::Transaction& txn) const {
  if (rules.empty())
    return nullptr;
  const Normalized& n = normalize(txn);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Compiled* c = i < compiled.size() ? &compiled[i] : nullptr;
    if (holds(rules[i], c, accountSlug, n))
      return &rules[i];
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
