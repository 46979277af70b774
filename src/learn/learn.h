// Rules learned from the user's own tags: plain counting over the words of
// the descriptions (or counterparties), proposed as rules.toml rules with
// their evidence, never applied by this package. A proposal tags rows that no
// rule tags, agrees with every tagged row it matches and comes from at least
// a minimum of them; a merchant whose tags disagree gets none.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::learn {

struct Options {
  // Learn from this account's rows only, and restrict every proposal to it;
  // empty: every account.
  std::string AccountSlug;
  // The fewest tagged rows a proposal must agree with.
  int64_t MinRows = 3;
  // When set, learning gives up as soon as it turns true, with the failure
  // "learning stopped".
  const std::atomic<bool>* Stop = nullptr;
};

struct Proposal {
  config::Rule Rule;
  // Tagged rows (by hand, or by a rule) the rule matches that carry its tag,
  // and those that carry another: the latter is always 0 for a proposal.
  int64_t Agree = 0;
  int64_t Contradict = 0;
  // Rows without a tag and matched by no rule that it would tag.
  int64_t WouldTag = 0;
  // Up to three descriptions of the rows it matches, those it would tag first.
  std::vector<std::string> Examples;
};

// The proposals for the index's rows beside the rules of engine, ranked by
// WouldTag (then Agree): appended after the rules in this order, each is the
// first rule to match at least one row. Reads the index twice, writes
// nothing; memory grows with the distinct shapes of the descriptions, not
// with the rows.
[[nodiscard]] Result<std::vector<Proposal>> Suggest(store::DB& db, const rules::Engine& engine,
                                                    const Options& options);

// The rules of the proposals, in their order.
config::Rules RulesOf(std::span<const Proposal> proposals);

// rules.toml's text with the proposals appended after its rules, each as a
// [[rule]] table under a comment saying it was learned and from how many
// rows. The existing text is kept byte for byte.
std::string AppendRules(std::string_view text, std::span<const Proposal> proposals);

// A proposal's rule as TOML lines ("[[rule]]" and its keys).
std::string RuleTOML(const config::Rule& rule);

// The shape that learning groups a text under: the normal form with every
// word holding a digit (card numbers, dates, references) reduced to "#", or
// to its leading letters and "#" when it starts with three letters or more.
std::string ShapeOf(std::string_view normalized);

}  // namespace orvex::learn
