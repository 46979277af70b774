// The rule engine: which rule wins for a transaction, and re-tagging a
// stored index, which writes only the rows whose rule result changed.
#include "rules/rules.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "testutil/testutil.h"

namespace orvex::rules {
namespace {

model::Transaction Txn(std::string description, std::string counterparty = "",
                       std::string type = "") {
  model::Transaction t;
  t.Description = std::move(description);
  t.Counterparty = std::move(counterparty);
  t.Type = std::move(type);
  return t;
}

// The rule's fields, so that tests can say which rule won.
std::string show(const config::Rule* r) {
  if (r == nullptr)
    return "none";
  // Rules are compared by content, since the engine keeps its own copies and their addresses
  // differ from those in the document.
  return fmt::format("{}|{}|{}|{}|{}|{}", r->Match, r->Counterparty, r->Type, r->Account, r->Tag,
                     r->Transfer);
}

TEST(EngineTest, FirstMatchingRuleWins) {
  // Order decides: the star-only counterparty rule at index 6 takes whatever the six before it
  // leave, even a row with an empty counterparty.
  const config::Rules doc{
      .Rule = {
          {.Match = "*COFFEE*", .Tag = "coffee"},
          {.Match = "*SHOP*", .Tag = "shopping", .Transfer = true},
          {.Match = "FEE*", .Tag = "card fees", .Account = "card"},
          {.Tag = "savings", .Transfer = true, .Counterparty = "SI56*"},
          {.Transfer = true, .Type = "TRANSFER"},
          {.Match = "RENT", .Tag = "rent", .Counterparty = "*LANDLORD*", .Type = "SEPA*"},
          {.Tag = "anyone", .Counterparty = "*"},
      }};
  const Engine engine = New(doc);
  struct Case {
    std::string name;
    std::string slug;
    model::Transaction txn;
    int rule;  // index of the winning rule, -1 for none
  };
  // For example, RENT with no counterparty fails *LANDLORD* at index 5 and falls to 6; "fee
  // monthly" meets FEE* but gets past index 2 unless the slug is exactly "card".
  const Case cases[] = {
      {"both match, the first wins", "main", Txn("Coffee Shop"), 0},
      {"second only", "main", Txn("gift shop"), 1},
      {"description normalised before matching", "main", Txn("  coffee\t\tbar "), 0},
      {"all three conditions needed", "main", Txn("RENT"), 6},
      {"account rule on its account", "card", Txn("fee monthly"), 2},
      {"account rule elsewhere", "main", Txn("fee monthly"), 6},
      {"account compared exactly", "Card", Txn("fee monthly"), 6},
      {"counterparty-only rule", "main", Txn("x", "si56 0123"), 3},
      {"counterparty-only rule, empty counterparty, star matches it", "main", Txn("x"), 6},
      {"type-only rule", "main", Txn("x", "", " transfer "), 4},
      {"every condition of a rule", "main", Txn("rent", "Big Landlord Ltd", "sepa in"), 5},
      {"one condition fails", "main", Txn("rent", "Big Landlord Ltd", "card"), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::Rule* want = c.rule < 0 ? nullptr : &doc.Rule[static_cast<std::size_t>(c.rule)];
    EXPECT_EQ(show(engine.Match(c.slug, c.txn)), show(want));
    const Engine::Applied applied = engine.ApplyTxn(c.slug, c.txn);
    EXPECT_EQ(applied.Tag, want ? want->Tag : "");
    EXPECT_EQ(applied.Transfer, want ? want->Transfer : false);
  }
}

// The first rule whose conditions hold, one glob walk per pattern: what the
// engine's prefilter must agree with.
const config::Rule* naiveMatch(const config::Rules& doc, std::string_view slug,
                               const model::Transaction& txn) {
  auto meets = [](const std::string& pattern, const std::string& text) {
    // An empty pattern is no condition. The text is normalised but the pattern goes in as written,
    // as in the engine.
    return pattern.empty() || glob::Match(pattern, model::NormalizeDescription(text));
  };
  for (const config::Rule& r : doc.Rule) {
    if (!r.Account.empty() && r.Account != slug)
      continue;
    if (meets(r.Match, txn.Description) && meets(r.Counterparty, txn.Counterparty) &&
        meets(r.Type, txn.Type))
      return &r;
  }
  return nullptr;
}

// Checks the engine against naiveMatch on random rules and rows. The engine narrows its candidates
// by literals first, so a literal missed by its scan would show here as a later rule winning, or
// none.
TEST(EngineTest, PrefilterAgreesWithTryingEveryRule) {
  // Literals that overlap, share prefixes and suffixes, hold non-ASCII
  // letters and wildcards; more than 64 rules, so that the candidates span
  // several words.
  const std::string pieces[] = {"ab", "cd", "a", "é", "É", "c", " ", "abc", "\xff", "b?"};
  // The fixed seed repeats the same draws from run to run of one build; the standard leaves the
  // distribution's algorithm open, so the totals checked at the end must not rest on exact counts.
  std::mt19937 rng(7);
  // Both bounds are included, so pick(0, 1) is a coin toss and pick(0, 3) == 0 comes up about one
  // time in four.
  auto pick = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  auto make = [&](std::size_t lo, std::size_t hi) {
    std::string s;
    for (std::size_t n = pick(lo, hi); n > 0; --n)
      s += pieces[pick(0, std::size(pieces) - 1)];
    return s;
  };
  // A pattern as people write them: a literal part or two, often open at
  // either end.
  auto pattern = [&] {
    std::string p = pick(0, 1) ? "*" : "";
    p += make(2, 3);
    if (pick(0, 3) == 0)
      p += "*" + make(1, 2);
    return p + (pick(0, 1) ? "*" : "");
  };
  config::Rules doc;
  for (int i = 0; i < 150; ++i) {
    // A rule whose index divides by 17 has no Match and must get a counterparty pattern below:
    // rule 17 would otherwise have no condition at all and take each row that reaches it, hiding
    // the rules after it.
    config::Rule r{.Match = i % 17 == 0 ? "" : pattern(), .Tag = fmt::format("t{}", i)};
    if (i % 7 == 0 || i % 17 == 0)
      r.Counterparty = pattern();
    if (i % 11 == 0)
      r.Type = pattern();
    if (i % 13 == 0)
      r.Account = "card";
    doc.Rule.push_back(std::move(r));
  }
  // The document must not grow from here on: naiveMatch returns pointers into doc.Rule, and
  // winners keeps them.
  const Engine engine = New(doc);
  int matched = 0;
  std::set<const config::Rule*> winners;
  for (int i = 0; i < 5000; ++i) {
    // The periods 3 and 5 here and 2 for the slug share no factor, so 30 rows in a row cover each
    // mix of given and omitted counterparty and type on both accounts.
    const model::Transaction txn =
        Txn(make(1, 6), i % 3 == 0 ? make(1, 3) : "", i % 5 == 0 ? make(1, 2) : "");
    const std::string slug = i % 2 == 0 ? "card" : "main";
    const config::Rule* want = naiveMatch(doc, slug, txn);
    matched += want != nullptr ? 1 : 0;
    winners.insert(want);
    ASSERT_EQ(show(engine.Match(slug, txn)), show(want))
        << "description \"" << txn.Description << "\", counterparty \"" << txn.Counterparty
        << "\", type \"" << txn.Type << "\"";
    // As an import asks, with the description normalised already.
    const auto given =
        engine.ApplyNormalized(slug, txn, model::NormalizeDescription(txn.Description));
    // Tags are unique, t0 to t149, so equal tags mean that the same rule won.
    ASSERT_EQ(given.Tag, want != nullptr ? want->Tag : "") << txn.Description;
    ASSERT_EQ(given.Transfer, want != nullptr && want->Transfer) << txn.Description;
  }
  // Rows fall to many rules, past the first word of candidates too, and to none.

  EXPECT_GT(matched, 500);
  // Bounds on both sides keep the comparison telling: if nearly all rows matched, or nearly none,
  // one of the two outcomes would hardly be tried.
  EXPECT_LT(matched, 4500);
  EXPECT_GT(winners.size(), 40u);
}

TEST(EngineTest, CounterpartyPatternAgainstEmptyCounterparty) {
  const Engine engine = New(config::Rules{.Rule = {{.Tag = "t", .Counterparty = "*ACME*"}}});
  EXPECT_EQ(engine.Match("main", Txn("ACME")), nullptr);
  EXPECT_NE(engine.Match("main", Txn("x", "acme corp")), nullptr);
  const Engine stars = New(config::Rules{.Rule = {{.Tag = "t", .Counterparty = "**"}}});
  EXPECT_NE(stars.Match("main", Txn("x")), nullptr);
}

TEST(EngineTest, PatternsAreNotNormalised) {
  const Engine doubled = New(config::Rules{.Rule = {{.Match = "TAXI  RIDE", .Tag = "t"}}});
  // The text normalises to TAXI RIDE with one space, which a pattern with two cannot match.
  EXPECT_EQ(doubled.Match("main", Txn("taxi  ride")), nullptr);
  const Engine leading = New(config::Rules{.Rule = {{.Match = " TAXI*", .Tag = "t"}}});
  EXPECT_EQ(leading.Match("main", Txn(" taxi ride")), nullptr);
  const Engine star = New(config::Rules{.Rule = {{.Match = "TAXI*RIDE", .Tag = "t"}}});
  // The blanks collapse to one space and the star takes it.
  EXPECT_NE(star.Match("main", Txn("taxi \t ride")), nullptr);
}

TEST(EngineTest, TransferOnlyRuleAndNoRules) {
  const Engine engine = New(config::Rules{.Rule = {{.Match = "*", .Transfer = true}}});
  const Engine::Applied a = engine.ApplyTxn("main", Txn("anything"));
  // An empty tag is also what no match gives, so the transfer mark is what shows that the rule
  // applied.
  EXPECT_EQ(a.Tag, "");
  EXPECT_TRUE(a.Transfer);
  const Engine none = New(config::Rules{});
  EXPECT_EQ(none.Match("main", Txn("anything")), nullptr);
  const Engine::Applied b = none.ApplyTxn("main", Txn("anything"));
  EXPECT_EQ(b.Tag, "");
  EXPECT_FALSE(b.Transfer);
}

}  // namespace
}  // namespace orvex::rules
