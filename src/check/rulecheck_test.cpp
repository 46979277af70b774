// The rules' verdicts of check: which rule gave a row its tag and which one
// took rows from a rule that gave none, against trying every rule on every
// row, and the same when the rows are seen in two parts and merged.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "check/internal.h"
#include "glob/glob.h"

namespace orvex::check {
namespace {

struct row {
  std::string slug;
  model::Transaction txn;
};

// The rules that hold for the row, in file order, one glob walk per pattern.
std::vector<std::size_t> naiveMatches(const config::Rules& doc, const row& r) {
  auto meets = [](const std::string& pattern, const std::string& text) {
    return pattern.empty() || glob::Match(pattern, model::NormalizeDescription(text));
  };
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < doc.Rule.size(); ++i) {
    const config::Rule& rule = doc.Rule[i];
    if (!rule.Account.empty() && rule.Account != r.slug)
      continue;
    if (meets(rule.Match, r.txn.Description) && meets(rule.Counterparty, r.txn.Counterparty) &&
        meets(rule.Type, r.txn.Type))
      out.push_back(i);
  }
  return out;
}

std::string problems(const ruleUse& use) {
  std::vector<Problem> out;
  use.report({}, {}, out);
  std::string text;
  for (const Problem& p : out)
    text += fmt::format("{}: {}\n", p.Where, p.What);
  return text;
}

TEST(RuleUseTest, AgreesWithTryingEveryRuleAndMergesExactly) {
  // Patterns that overlap, so that rows fall to several rules and earlier
  // ones take rows from later ones, and some that no row meets.
  const std::string patterns[] = {
      "*REWE*", "REWE*", "REWE CITY", "RENT*",          "*A*",   "AMAZON*", "*ON", "?TM*",
      "*",      "ATM",   "TAXI*",     "REFUND AMAZON*", "*CITY", "R*E",     ""};
  const std::string descriptions[] = {"REWE CITY", "rewe  city",    "RENT JANUARY", "ATM",
                                      "Amazon",    "refund amazon", "ATM CITY",     "lidl"};
  const std::string counterparties[] = {"", "", "LANDLORD", "SHOP"};
  std::mt19937 rng(11);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int shadowed = 0, unmatched = 0, won = 0;
  for (int trial = 0; trial < 400; ++trial) {
    config::Rules doc;
    for (std::size_t n = 1 + pick(12); n > 0; --n) {
      config::Rule r{.Match = patterns[pick(std::size(patterns))], .Tag = "t"};
      if (pick(5) == 0)
        r.Counterparty = pick(2) == 0 ? "*" : "LANDLORD";
      if (pick(5) == 0)
        r.Account = pick(2) == 0 ? "card" : "main";
      doc.Rule.push_back(std::move(r));
    }
    std::vector<row> rows(pick(30));
    for (row& r : rows) {
      r.slug = pick(2) == 0 ? "card" : "main";
      r.txn.Description = descriptions[pick(std::size(descriptions))];
      r.txn.Counterparty = counterparties[pick(std::size(counterparties))];
    }
    SCOPED_TRACE(fmt::format("trial {}: {} rules, {} rows", trial, doc.Rule.size(), rows.size()));

    // By definition: a rule won when it was the first to hold for a row; one
    // that never won was shadowed by the first rule of the first row it held for.
    std::vector<bool> wantWon(doc.Rule.size(), false);
    std::vector<std::optional<std::size_t>> wantShadow(doc.Rule.size());
    for (const row& r : rows) {
      const std::vector<std::size_t> m = naiveMatches(doc, r);
      for (std::size_t k = 0; k < m.size(); ++k) {
        if (k == 0)
          wantWon[m[0]] = true;
        else if (!wantShadow[m[k]])
          wantShadow[m[k]] = m[0];
      }
    }

    const rules::Engine engine = rules::New(doc);
    ruleUse whole(engine);
    for (const row& r : rows)
      whole.see(r.slug, r.txn);
    const std::size_t cut = pick(rows.size() + 1);
    ruleUse first(engine), second(engine);
    for (std::size_t i = 0; i < rows.size(); ++i)
      (i < cut ? first : second).see(rows[i].slug, rows[i].txn);
    first.merge(second);

    for (std::size_t i = 0; i < doc.Rule.size(); ++i) {
      SCOPED_TRACE(fmt::format("rule {} {}, cut at {}", i + 1, doc.Rule[i].Match, cut));
      ASSERT_EQ(whole.won(i), wantWon[i]);
      if (!wantWon[i]) {
        ASSERT_EQ(whole.shadowedBy(i), wantShadow[i]);
      }
      ASSERT_EQ(first.won(i), whole.won(i));
      ASSERT_EQ(first.shadowedBy(i), whole.shadowedBy(i));
      won += wantWon[i] ? 1 : 0;
      shadowed += !wantWon[i] && wantShadow[i] ? 1 : 0;
      unmatched += !wantWon[i] && !wantShadow[i] ? 1 : 0;
    }
    ASSERT_EQ(first.settled(), whole.settled());
    ASSERT_EQ(problems(first), problems(whole));
  }
  // Every verdict occurs often.
  EXPECT_GT(won, 400);
  EXPECT_GT(shadowed, 200);
  EXPECT_GT(unmatched, 200);
}

}  // namespace
}  // namespace orvex::check
