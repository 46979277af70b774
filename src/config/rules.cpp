// rules.toml: the tagging rules in file order, each checked to have a
// pattern and an effect. How they apply is the rule engine's business.
#include "base/path.h"
#include "base/quote.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/tomldecode.h"

namespace orvex::config {
namespace {

using tomldecode::Table;

// Reads rules.toml into Rules and explains what is wrong with a rule that cannot be used.
// LoadRules parses the file, decodes it through decodeRules and decodeRule, and stores the report
// of unknown keys before it validates, because unknownInRule needs that report to explain a
// failure. Validation follows file order and stops at the first failing rule. TransferDays then
// settles one setting among the rules, the user configuration and the default.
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
  if (auto st = t.Int("transfer_days", rules.TransferDays); !st)
    return st;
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

// The keys of rule index (from 0) that match no field, which most likely
// are why it failed: "; line 11: unknown key \"tga\", did you mean \"tag\"?".
std::string unknownInRule(const KeyReport& report, std::size_t index) {
  const KeyReport* keys = &report;
  // The line where rule i + 1 starts, as Table::Tables logged it under "rule.N", or -1 when there
  // is no such rule.
  const auto line = [&](std::size_t i) -> int64_t {
    auto it = keys->Lines.find(fmt::format("rule.{}", i + 1));
    return it == keys->Lines.end() ? -1 : it->second;
  };
  const int64_t from = line(index);
  const int64_t next = line(index + 1);
  std::string out;
  for (const UnknownKey& k : keys->Unknown) {
    if (k.In != "rule" || k.Line < from || (next >= 0 && k.Line >= next))
      continue;
    out += fmt::format("; line {}: unknown key {}", k.Line, Quote(k.Key));
    if (!k.Nearest.empty())
      out += fmt::format(", did you mean {}?", Quote(k.Nearest));
  }
  return out;
}

}  // namespace

Status checkTransferDays(std::string_view path, std::optional<int64_t> days) {
  if (days && (*days < 0 || *days > kMaxTransferDays))
    return Failf("{}: transfer_days must be between 0 and {}", path, kMaxTransferDays);
  return {};
}

Result<Rules> LoadRules(std::string_view root) {
  std::string path = JoinPath({root, "rules.toml"});
  auto doc = tomldecode::ParseFileIfExists(path);
  if (!doc)
    return FailWrap(doc.error(), path);
  Rules rules;
  if (!*doc)
    return rules;
  tomldecode::KeyLog log;
  if (auto st = decodeRules(Table(**doc, "", &log), rules); !st)
    return FailWrap(st.error(), path);
  rules.Keys = log.Report(**doc);
  if (auto st = checkTransferDays(path, rules.TransferDays); !st)
    return std::unexpected(st.error());
  for (size_t i = 0; i < rules.Rule.size(); i++) {
    const Rule& r = rules.Rule[i];
    // An account alone does not count as a pattern.
    if (r.Match.empty() && r.Counterparty.empty() && r.Type.empty()) {
      return Failf("{}: rule {} has no match, counterparty or type pattern{}", path, i + 1,
                   unknownInRule(rules.Keys, i));
    }
    // transfer = false counts the same as no transfer key, so such a rule needs a tag.
    if (r.Tag.empty() && !r.Transfer) {
      return Failf("{}: rule {} ({}) sets neither tag nor transfer{}", path, i + 1, Quote(r.Match),
                   unknownInRule(rules.Keys, i));
    }
  }
  return rules;
}

// The value from the rules wins and is returned without a range check, which LoadRules makes for
// its own. A user configuration file that fails to load is a failure here, not a reason to use the
// default.
Result<int64_t> TransferDays(std::optional<int64_t> fromRules) {
  if (fromRules)
    return *fromRules;
  // Without a home there is no configuration file to read.
  if (!UserConfigPath())
    return kDefaultTransferDays;
  auto user = LoadUserConfig();
  if (!user)
    return std::unexpected(user.error());
  return user->Config.TransferDays.value_or(kDefaultTransferDays);
}

// Skips the pattern and effect checks of LoadRules, so the keys of a file whose rules fail them
// can still be reported.
Result<KeyReport> RulesKeys(std::string_view root) {
  return tomldecode::DecodeKeys<Rules>(JoinPath({root, "rules.toml"}), decodeRules);
}

}  // namespace orvex::config
