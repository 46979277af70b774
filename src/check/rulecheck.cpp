// What check says of rules: from their text alone, and from which rows each
// one matches and tags.
#include <algorithm>

#include "base/quote.h"
#include "base/utf8.h"
#include "check/internal.h"

namespace orvex::check {

namespace {

// index counts from zero but is printed from one, so the rule at index 0 reads as "rule 1", the
// same numbering ruleWhere uses for its keys.
std::string name(const config::Rule& r, std::size_t index) {
  if (!r.Match.empty())
    return fmt::format("rule {} ({})", index + 1, Quote(r.Match));
  return fmt::format("rule {}", index + 1);
}

bool hasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// The pattern with its white space as the texts it meets have theirs: runs
// read as one space, the ends trimmed. Patterns are compared as written.
std::string spacedLikeTexts(std::string_view pattern) {
  std::string out;
  // A run of white space only sets this flag; the single space is written when the next other
  // character arrives. Trailing space is therefore never written, and a leading run is dropped
  // because out is still empty. "  REWE \t CITY " becomes "REWE CITY".
  bool pending = false;
  for (const char c : pattern) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      pending = !out.empty();
      continue;
    }
    if (pending)
      out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string ruleWhere(const config::KeyReport& keys, std::size_t index) {
  auto it = keys.Lines.find(fmt::format("rule.{}", index + 1));
  // A line of 0 counts as unknown, so the message names the file alone.
  if (it == keys.Lines.end() || it->second == 0)
    return "rules.toml";
  return fmt::format("rules.toml line {}", it->second);
}

// unsettled_ starts at the number of rules and counts those that have not won yet. Every change of
// won_ from false to true must lower it by exactly one, which is why each such place tests won_
// first.
ruleUse::ruleUse(const rules::Engine& engine)
    : engine_(engine),
      won_(engine.Size(), false),
      shadowedBy_(engine.Size()),
      unsettled_(engine.Size()) {}

ruleUse::ruleUse(const rules::Engine& engine, const std::vector<bool>& won) : ruleUse(engine) {
  // The shorter length bounds the loop, so an empty or short won leaves the remaining rules
  // unsettled.
  for (std::size_t i = 0; i < won.size() && i < won_.size(); ++i) {
    if (won[i]) {
      won_[i] = true;
      --unsettled_;
    }
  }
}

// Takes the first index EachMatch hands over as the row's winner, so it depends on matches coming
// in rule order. If rules 0, 2 and 5 match a row, 0 wins, and 2 and 5 note 0 as their shadow
// unless they have won or been shadowed before.
void ruleUse::see(std::string_view slug, const model::Transaction& txn) {
  std::optional<std::size_t> first;
  engine_.EachMatch(slug, txn, [&](std::size_t i) {
    if (!first) {
      first = i;
      if (!won_[i]) {
        won_[i] = true;
        --unsettled_;
      }
    } else if (!won_[i] && !shadowedBy_[i]) {
      // Only the first shadow is kept. It stays in place if the rule wins on a later row, so
      // readers must look at won_ before it.
      shadowedBy_[i] = *first;
    }
    // The walk has to go on past the winner, or the rules behind it would look as if they matched
    // nothing.
    return true;
  });
}

// Both sides must come from the same rules, and later must have seen the rows that follow this
// one's. A rule shadowed by 0 here and by 1 in later keeps 0, as a single pass over all rows would
// have it.
void ruleUse::merge(const ruleUse& later) {
  for (std::size_t i = 0; i < won_.size(); ++i) {
    if (won_[i])
      continue;
    if (!shadowedBy_[i])
      shadowedBy_[i] = later.shadowedBy_[i];
    if (later.won_[i]) {
      won_[i] = true;
      --unsettled_;
    }
  }
}

// Meaningful only once all rows have been seen, since one more row can still make a rule win.
// known marks rules to pass over, such as those checkRuleText already reported; indexes beyond its
// end count as not known.
void ruleUse::report(const config::KeyReport& keys, const std::vector<bool>& known,
                     std::vector<Problem>& out) const {
  for (std::size_t i = 0; i < won_.size(); ++i) {
    if (won_[i] || (i < known.size() && known[i]))
      continue;
    const config::Rule& r = engine_.At(i);
    std::string what;
    if (shadowedBy_[i]) {
      what = fmt::format(
          "{} never applies: every transaction it matches is taken first by {}; move it above "
          "that rule or narrow that rule",
          name(r, i), name(engine_.At(*shadowedBy_[i]), *shadowedBy_[i]));
    } else if (!r.Match.empty() && !hasWildcard(r.Match)) {
      // A rule with Match "REWE" gets here when no row's description is exactly that, and is
      // offered "*REWE*".
      what = fmt::format(
          "{} matches no transaction: without * or ? a pattern matches only a description that "
          "is exactly that text; write {} to match it anywhere",
          name(r, i), Quote("*" + r.Match + "*"));
    } else {
      what = fmt::format(
          "{} matches no stored or parsed transaction; check its patterns{}", name(r, i),
          r.Account.empty() ? "" : fmt::format(" and its account {}", Quote(r.Account)));
    }
    out.push_back({Severity::Warning, ruleWhere(keys, i), std::move(what)});
  }
}

// The result has one flag per rule, true where something was reported, in the form report takes as
// known.
std::vector<bool> checkRuleText(const config::Rules& rules, const config::KeyReport& keys,
                                const std::vector<std::string>& slugs, std::vector<Problem>& out) {
  std::vector<bool> found(rules.Rule.size(), false);
  for (std::size_t i = 0; i < rules.Rule.size(); ++i) {
    const config::Rule& r = rules.Rule[i];
    for (const std::string* pattern : {&r.Match, &r.Counterparty, &r.Type}) {
      if (pattern->find_first_of("|[]^$\\") == std::string::npos)
        continue;
      out.push_back(
          {Severity::Error, ruleWhere(keys, i),
           fmt::format("{}: pattern {} looks like a regular expression, but patterns know only * "
                       "and ? and match the whole text; write one rule per alternative",
                       name(r, i), Quote(*pattern))});
      // One such error per rule is enough; the flag also keeps the white space check below from
      // adding a warning.
      found[i] = true;
      break;
    }
    for (const std::string* pattern : {&r.Match, &r.Counterparty, &r.Type}) {
      const std::string spaced = spacedLikeTexts(*pattern);
      // Testing found[i] inside the loop stops after the first badly spaced pattern of the rule.
      if (found[i] || spaced == *pattern)
        continue;
      out.push_back(
          {Severity::Warning, ruleWhere(keys, i),
           fmt::format("{}: pattern {} has white space that no text has (texts are trimmed and "
                       "their runs of white space read as one space); write {}",
                       name(r, i), Quote(*pattern), Quote(spaced))});
      found[i] = true;
    }
    // An empty account means the rule holds for every account. This check ignores found[i], so a
    // rule can get a pattern problem and an account error together.
    if (r.Account.empty() || std::find(slugs.begin(), slugs.end(), r.Account) != slugs.end())
      continue;
    std::string fix = Nearest(r.Account, slugs);
    fix = fix.empty() ? "use the name of an account folder"
                      : fmt::format("did you mean {}?", Quote(fix));
    // The line of the account key itself is preferred; the rule's own position is the fallback.
    auto line = keys.Lines.find(fmt::format("rule.{}.account", i + 1));
    std::string where = line == keys.Lines.end() ? ruleWhere(keys, i)
                                                 : fmt::format("rules.toml line {}", line->second);
    out.push_back({Severity::Error, std::move(where),
                   fmt::format("{} is restricted to account {}, which does not exist; {}",
                               name(r, i), Quote(r.Account), fix)});
    found[i] = true;
  }
  return found;
}

}  // namespace orvex::check
