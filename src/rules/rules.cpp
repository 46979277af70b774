// The rule engine: the first rule of rules.toml whose conditions all hold
// gives a transaction its rule tag and rule transfer mark.
#include "rules/rules.h"

#include <bit>

#include "glob/glob.h"

namespace orvex::rules {

namespace {

// The texts a rule is matched against, normalised and upper-cased once per
// transaction, and the rules that can match them. Reused per thread so that
// matching a million rows allocates nothing.
struct rowTexts {
  std::string normalized;
  glob::Folded description;
  glob::Folded counterparty;
  glob::Folded type;
  ruleMask candidates;
};

// The normal form is upper-cased already.
void fold(std::string_view text, std::string& normalized, glob::Folded& out) {
  model::NormalizeDescriptionInto(text, normalized);
  glob::FoldUpper(normalized, out);
}

std::optional<glob::Pattern> compile(const std::string& pattern) {
  if (pattern.empty())
    return std::nullopt;
  return glob::Pattern(pattern);
}

bool meets(const std::optional<glob::Pattern>& pattern, const glob::Folded& text) {
  return !pattern || pattern->Match(text);
}

}  // namespace

Engine::Engine(const config::Rules& rules) {
  rules_.reserve(rules.Rule.size());
  for (const config::Rule& r : rules.Rule)
    rules_.push_back({r, compile(r.Match), compile(r.Counterparty), compile(r.Type)});
  always_.assign((rules_.size() + 63) / 64, 0);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    // The longest literal is the one that fewest texts hold.
    const compiledRule& c = rules_[i];
    literalScanner* best = nullptr;
    std::string key;
    for (auto [pattern, scanner] :
         {std::pair{&c.match, &description_}, std::pair{&c.counterparty, &counterparty_},
          std::pair{&c.type, &type_}}) {
      if (!*pattern)
        continue;
      std::string literal = (*pattern)->Literal();
      if (literal.size() > key.size())
        key = std::move(literal), best = scanner;
    }
    if (best != nullptr) {
      best->add(key, i);
    } else {
      always_[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  for (literalScanner* s : {&description_, &counterparty_, &type_})
    s->build(rules_.size());
}

std::string Engine::Digest() const {
  // Raised whenever matching changes what a rule matches.
  constexpr std::string_view kMatching = "rules-1";
  // FNV-1a over every field, each preceded by its length, so that text moved
  // from one field to the next changes the digest too.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::string_view s) {
    for (const char c : fmt::format("{}:", s.size()))
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    for (const char c : s)
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  };
  for (const compiledRule& c : rules_) {
    const config::Rule& r = c.rule;
    for (const std::string_view field :
         {std::string_view(r.Match), std::string_view(r.Tag), std::string_view(r.Account),
          std::string_view(r.Counterparty), std::string_view(r.Type)})
      mix(field);
    mix(r.Transfer ? "1" : "0");
  }
  return fmt::format("{} {} {:016x}", kMatching, rules_.size(), h);
}

Engine New(const config::Rules& rules) {
  return Engine(rules);
}

std::optional<std::size_t> Engine::firstIndex(std::string_view accountSlug,
                                              const model::Transaction& txn,
                                              const std::string_view* normalized) const {
  std::optional<std::size_t> found;
  auto take = [&](std::size_t i) {
    found = i;
    return false;
  };
  eachMatch(accountSlug, txn, normalized, &take, [](void* ctx, std::size_t index) -> bool {
    return (*static_cast<decltype(take)*>(ctx))(index);
  });
  return found;
}

const config::Rule* Engine::first(std::string_view accountSlug, const model::Transaction& txn,
                                  const std::string_view* normalized) const {
  const auto i = firstIndex(accountSlug, txn, normalized);
  return i ? &rules_[*i].rule : nullptr;
}

std::optional<std::size_t> Engine::FirstNormalized(std::string_view accountSlug,
                                                   const model::Transaction& txn,
                                                   std::string_view normalizedDescription) const {
  return firstIndex(accountSlug, txn, &normalizedDescription);
}

const config::Rule* Engine::Match(std::string_view accountSlug,
                                  const model::Transaction& txn) const {
  return first(accountSlug, txn, nullptr);
}

void Engine::eachMatch(std::string_view accountSlug, const model::Transaction& txn,
                       const std::string_view* normalized, void* ctx,
                       bool (*fn)(void*, std::size_t)) const {
  if (rules_.empty())
    return;
  thread_local rowTexts row;
  row.candidates = always_;
  if (normalized != nullptr) {
    glob::FoldUpper(*normalized, row.description);
  } else {
    fold(txn.Description, row.normalized, row.description);
  }
  description_.scan(row.description.Upper, row.candidates);
  // Most rows have neither; their empty texts still meet empty patterns.
  fold(txn.Counterparty, row.normalized, row.counterparty);
  fold(txn.Type, row.normalized, row.type);
  if (!counterparty_.empty())
    counterparty_.scan(row.counterparty.Upper, row.candidates);
  if (!type_.empty())
    type_.scan(row.type.Upper, row.candidates);
  // The candidates in file order, each that meets its conditions in turn.
  for (std::size_t w = 0; w < row.candidates.size(); ++w) {
    for (uint64_t bits = row.candidates[w]; bits != 0; bits &= bits - 1) {
      const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      const compiledRule& c = rules_[i];
      if (!c.rule.Account.empty() && c.rule.Account != accountSlug)
        continue;
      if (meets(c.match, row.description) && meets(c.counterparty, row.counterparty) &&
          meets(c.type, row.type) && !fn(ctx, i))
        return;
    }
  }
}

namespace {

Engine::Applied appliedBy(const config::Rule* rule) {
  if (rule == nullptr)
    return {};
  return {.Tag = rule->Tag, .Transfer = rule->Transfer};
}

}  // namespace

Engine::Applied Engine::ApplyTxn(std::string_view accountSlug,
                                 const model::Transaction& txn) const {
  return appliedBy(first(accountSlug, txn, nullptr));
}

Engine::Applied Engine::ApplyNormalized(std::string_view accountSlug, const model::Transaction& txn,
                                        std::string_view normalizedDescription) const {
  return appliedBy(first(accountSlug, txn, &normalizedDescription));
}

}  // namespace orvex::rules
