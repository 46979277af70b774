// rules.toml: the tagging rules in file order, each checked to have a
// pattern and an effect. How they apply is the rule engine's business.
#include "base/path.h"
#include "base/quote.h"
#include "config/config.h"
#include "config/tomldecode.h"

namespace orvex::config {
namespace {

using tomldecode::Table;

// Turns rules.toml into a list of rules. LoadRules parses the file, decodeRules walks the rule
// tables in file order and decodeRule fills one Rule from each, where absent keys leave the
// defaults. The checks on pattern and effect follow once all tables are decoded, so a wrong type
// in a late rule is reported before a missing pattern in an early one.
Status decodeRule(const Table& t, Rule& r) {
  if (auto st = t.String("match", r.Match); !st)
    return st;
  if (auto st = t.String("tag", r.Tag); !st)
    return st;
  if (auto st = t.Bool("transfer", r.Transfer); !st)
    return st;
  if (auto st = t.String("account", r.Account); !st)
    return st;
  if (auto st = t.String("counterparty", r.Counterparty); !st)
    return st;
  return t.String("type", r.Type);
}

Status decodeRules(const Table& t, Rules& rules) {
  auto tables = t.Tables("rule");
  if (!tables)
    return std::unexpected(tables.error());
  rules.Rule.reserve(tables->size());
  for (const Table& rt : *tables) {
    Rule r;
    if (auto st = decodeRule(rt, r); !st)
      return st;
    rules.Rule.push_back(std::move(r));
  }
  return {};
}

}  // namespace

Result<Rules> LoadRules(std::string_view root) {
  std::string path = JoinPath({root, "rules.toml"});
  auto doc = tomldecode::ParseFileIfExists(path);
  if (!doc)
    return FailWrap(doc.error(), path);
  Rules rules;
  if (!*doc)
    return rules;
  if (auto st = decodeRules(Table(**doc, ""), rules); !st)
    return FailWrap(st.error(), path);
  for (size_t i = 0; i < rules.Rule.size(); i++) {
    const Rule& r = rules.Rule[i];
    // A rule with only an account fails here, as account does not count as a pattern.
    if (r.Match.empty() && r.Counterparty.empty() && r.Type.empty()) {
      return Failf("{}: rule {} has no match, counterparty or type pattern", path, i + 1);
    }
    // transfer = false looks the same as an absent key here, so it is no effect.
    if (r.Tag.empty() && !r.Transfer) {
      return Failf("{}: rule {} ({}) sets neither tag nor transfer", path, i + 1, Quote(r.Match));
    }
  }
  return rules;
}

// Passes decodeRules alone; the pattern and effect checks are in LoadRules and do not run here.
Result<KeyReport> RulesKeys(std::string_view root) {
  return tomldecode::DecodeKeys<Rules>(JoinPath({root, "rules.toml"}), decodeRules);
}

}  // namespace orvex::config
