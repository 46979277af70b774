// Learning is counting, in two reads of the index. The first groups the rows
// by shape (the text with its numbers reduced) and counts each shape's tags;
// a word whose tagged rows all carry one tag, in every account or in one,
// gives a candidate whose pattern keeps the words that every shape of the
// word holds and that point to that tag alone. Candidates are tried on the
// shapes, widest first, and kept when they add rows, cross no other and
// reach no more shapes without a tagged row than shapes with one. The
// second read matches the survivors against every row as rules.toml would,
// so that the evidence printed is exact and a proposal that turns out to
// contradict a tagged row, or to be shadowed, is dropped.
#include "learn/learn.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "model/model.h"
#include "rules/propose.h"

namespace orvex::learn {

namespace {

enum class fieldKind : uint8_t { Description, Counterparty };

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}

bool validUTF8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    bool valid = true;
    DecodeRune(s, pos, &valid);
    if (!valid)
      return false;
  }
  return true;
}

// The words of a shape that can stand in a pattern: two bytes or more,
// stable, a glued "#" left off.
std::vector<rules::Word> tokensOf(std::string_view shape) {
  std::vector<rules::Word> out;
  for (rules::Word w = rules::NextWord(shape, 0); !w.Text.empty();
       w = rules::NextWord(shape, w.End)) {
    rules::Word word = w;
    if (word.Text.ends_with('#')) {
      word.Text.remove_suffix(1);
      --word.End;
    }
    if (word.Text.size() >= 2 && word.Text.find('#') == std::string_view::npos &&
        rules::Stable(word.Text))
      out.push_back(word);
  }
  return out;
}

// Each word of the shape once, in the order first found.
std::vector<std::string_view> distinctWords(std::string_view shape) {
  std::vector<std::string_view> out;
  for (const rules::Word& w : tokensOf(shape)) {
    if (std::find(out.begin(), out.end(), w.Text) == out.end())
      out.push_back(w.Text);
  }
  return out;
}

struct tagCount {
  uint32_t Tag = 0;
  int64_t Rows = 0;
};

void addTag(std::vector<tagCount>& counts, uint32_t tag, int64_t rows) {
  for (tagCount& c : counts) {
    if (c.Tag == tag) {
      c.Rows += rows;
      return;
    }
  }
  counts.push_back({tag, rows});
}

struct shapeStat {
  fieldKind Field = fieldKind::Description;
  uint32_t Account = 0;
  std::string Text;
  std::vector<tagCount> Tags;  // the tagged rows, by hand or by a rule
  int64_t Untagged = 0;        // no tag, and no rule matches
  int64_t Uncovered = 0;       // no rule matches, tagged by hand or not
};

constexpr uint32_t kAllAccounts = UINT32_MAX;
// The fewest merchants a pattern must be seen with to cover them all.
constexpr std::size_t kMerchantsToWiden = 4;

// Texts stored once, numbered in the order first seen.
class interned {
 public:
  uint32_t id(std::string_view s) {
    auto it = ids_.find(std::string(s));
    if (it != ids_.end())
      return it->second;
    const auto n = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back(s);
    ids_.emplace(texts_.back(), n);
    return n;
  }
  const std::string& text(uint32_t id) const { return texts_[id]; }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> ids_;
};

struct candidate {
  fieldKind Field = fieldKind::Description;
  uint32_t Account = kAllAccounts;
  uint32_t Tag = 0;
  std::string Pattern;
};

// The text of the row that learning reads: the counterparty where the
// statement gives one, else the description.
fieldKind fieldOf(const model::Transaction& t) {
  return t.Counterparty.empty() ? fieldKind::Description : fieldKind::Counterparty;
}

const std::string& textOf(const model::Transaction& t, fieldKind f) {
  return f == fieldKind::Counterparty ? t.Counterparty : t.Description;
}

class learner {
 public:
  learner(const rules::Engine& engine, const Options& options)
      : engine_(engine), options_(options) {}

  Status read(store::DB& db);
  std::vector<candidate> candidates();
  std::vector<candidate> select(const std::vector<candidate>& all);
  Result<std::vector<Proposal>> verify(store::DB& db, const std::vector<candidate>& chosen);
  // Whether Options::Stop asked to give up; checked at every row read.
  bool stopped() const { return stopped_; }

 private:
  bool stopping() {
    stopped_ =
        stopped_ || (options_.Stop != nullptr && options_.Stop->load(std::memory_order_relaxed));
    return stopped_;
  }
  bool inScope(const model::Transaction& t) const {
    return options_.AccountSlug.empty() || t.AccountSlug == options_.AccountSlug;
  }
  // The tags of the shapes, those of one account alone unless account is
  // kAllAccounts.
  std::vector<tagCount> tally(const std::vector<uint32_t>& shapes, uint32_t account) const;
  // The tag every tagged row of the word's shapes (in the account) carries;
  // nullopt when they disagree.
  std::optional<uint32_t> pureTag(fieldKind field, std::string_view word, uint32_t account);
  std::optional<std::string> patternOf(fieldKind field, const std::vector<uint32_t>& shapes,
                                       uint32_t account, uint32_t tag);
  config::Rule ruleOf(const candidate& c) const;

  const rules::Engine& engine_;
  const Options& options_;
  interned tags_;
  interned slugs_;
  std::vector<shapeStat> shapes_;
  std::unordered_map<std::string, uint32_t> shapeIndex_;
  // Per field: every word, with the shapes holding it, in order.
  std::map<std::string, std::vector<uint32_t>, std::less<>> words_[2];
  std::unordered_map<std::string, std::optional<uint32_t>> purity_;
  bool stopped_ = false;
};

Status learner::read(store::DB& db) {
  std::string normalized;
  std::string key;
  auto read = db.EachTagInput([&](const model::Transaction& t) {
    if (stopping())
      return false;
    if (!inScope(t))
      return true;
    const fieldKind field = fieldOf(t);
    model::NormalizeDescriptionInto(textOf(t, field), normalized);
    // Every rule sets a tag or a transfer mark, so an empty verdict is none.
    bool covered = false;
    if (field == fieldKind::Description) {
      const auto applied = engine_.ApplyNormalized(t.AccountSlug, t, normalized);
      covered = !applied.Tag.empty() || applied.Transfer;
    } else {
      covered = engine_.Match(t.AccountSlug, t) != nullptr;
    }
    const std::string& tag = t.Tag();
    // A row a rule marks as a transfer without a tag: no later rule reaches it.
    if (covered && tag.empty())
      return true;
    const uint32_t account = slugs_.id(t.AccountSlug);
    key.clear();
    key.push_back(static_cast<char>(field));
    key.append(reinterpret_cast<const char*>(&account), sizeof account);
    key += ShapeOf(normalized);
    auto [it, added] = shapeIndex_.try_emplace(key, static_cast<uint32_t>(shapes_.size()));
    if (added)
      shapes_.push_back({field, account, key.substr(1 + sizeof account), {}, 0, 0});
    shapeStat& s = shapes_[it->second];
    if (!tag.empty())
      addTag(s.Tags, tags_.id(tag), 1);
    else
      ++s.Untagged;
    if (!covered)
      ++s.Uncovered;
    return true;
  });
  if (!read)
    return read;
  for (uint32_t i = 0; i < shapes_.size(); ++i) {
    auto& list = words_[static_cast<int>(shapes_[i].Field)];
    for (const std::string_view word : distinctWords(shapes_[i].Text)) {
      auto it = list.find(word);
      if (it == list.end())
        it = list.emplace(std::string(word), std::vector<uint32_t>{}).first;
      it->second.push_back(i);
    }
  }
  return {};
}

std::vector<tagCount> learner::tally(const std::vector<uint32_t>& shapes, uint32_t account) const {
  std::vector<tagCount> out;
  for (const uint32_t i : shapes) {
    if (account != kAllAccounts && shapes_[i].Account != account)
      continue;
    for (const tagCount& c : shapes_[i].Tags)
      addTag(out, c.Tag, c.Rows);
  }
  return out;
}

std::optional<uint32_t> learner::pureTag(fieldKind field, std::string_view word, uint32_t account) {
  std::string key = fmt::format("{}:{}:{}", static_cast<int>(field), account, word);
  auto it = purity_.find(key);
  if (it != purity_.end())
    return it->second;
  const auto& list = words_[static_cast<int>(field)];
  const auto found = list.find(word);
  std::optional<uint32_t> pure;
  if (found != list.end()) {
    const auto tags = tally(found->second, account);
    if (tags.size() == 1)
      pure = tags[0].Tag;
  }
  purity_.emplace(std::move(key), pure);
  return pure;
}

// Where a pattern's words stand in one shape; nullopt when it lacks one.
std::optional<rules::Placed> place(std::string_view shape,
                                   const std::vector<std::string_view>& words) {
  rules::Placed p{shape, {}};
  for (const rules::Word& w : tokensOf(shape)) {
    if (p.At.size() < words.size() && w.Text == words[p.At.size()])
      p.At.push_back(w);
  }
  if (p.At.size() != words.size())
    return std::nullopt;
  return p;
}

std::optional<std::string> learner::patternOf(fieldKind field, const std::vector<uint32_t>& shapes,
                                              uint32_t account, uint32_t tag) {
  // The words every shape holds, in the order of the first.
  std::map<std::string_view, std::size_t> held;
  std::size_t total = 0;
  for (const uint32_t i : shapes) {
    if (account != kAllAccounts && shapes_[i].Account != account)
      continue;
    ++total;
    for (const std::string_view word : distinctWords(shapes_[i].Text))
      ++held[word];
  }
  std::vector<std::string_view> words;
  std::vector<std::string_view> inScope;
  for (const uint32_t i : shapes) {
    if (account == kAllAccounts || shapes_[i].Account == account)
      inScope.push_back(shapes_[i].Text);
  }
  for (const rules::Word& w : tokensOf(inScope.front())) {
    if (held[w.Text] != total || std::find(words.begin(), words.end(), w.Text) != words.end())
      continue;
    // A word that other tags share (a city, "CARD") only narrows the
    // pattern without telling this tag apart, and is left out.
    if (pureTag(field, w.Text, account) != tag)
      continue;
    if (!validUTF8(w.Text))
      return std::nullopt;
    words.push_back(w.Text);
  }
  if (words.empty())
    return std::nullopt;
  // The shapes' other words of this tag alone, before the pattern's last
  // word (a name comes before its town and numbers), tell their merchants
  // apart. A pattern over several merchants (a word of their trade, or a
  // town where only they were seen) is kept only when enough of them agree:
  // two restaurants in one town make no rule for the town.
  std::vector<std::string> merchants;
  for (const std::string_view shape : inScope) {
    std::string identity;
    for (const rules::Word& w : tokensOf(shape)) {
      if (w.Text == words.back())
        break;
      if (std::find(words.begin(), words.end(), w.Text) == words.end() &&
          pureTag(field, w.Text, account) == tag)
        identity.append(w.Text).push_back(' ');
    }
    if (std::find(merchants.begin(), merchants.end(), identity) == merchants.end())
      merchants.push_back(std::move(identity));
  }
  if (merchants.size() > 1 && merchants.size() < kMerchantsToWiden)
    return std::nullopt;
  std::vector<rules::Placed> seen;
  for (const std::string_view shape : inScope) {
    if (auto p = place(shape, words))
      seen.push_back(std::move(*p));
  }
  if (seen.empty())
    return std::nullopt;
  return rules::PatternOf(seen, rules::Ends::Seen);
}

std::vector<candidate> learner::candidates() {
  std::vector<candidate> out;
  std::unordered_map<std::string, bool> seen;
  auto add = [&](fieldKind field, uint32_t account, uint32_t tag,
                 const std::vector<uint32_t>& shapes) {
    auto pattern = patternOf(field, shapes, account, tag);
    if (!pattern)
      return;
    const std::string key = fmt::format("{}:{}:{}", static_cast<int>(field), account, *pattern);
    if (seen.emplace(key, true).second)
      out.push_back({field, account, tag, std::move(*pattern)});
  };
  for (const fieldKind field : {fieldKind::Description, fieldKind::Counterparty}) {
    for (const auto& [word, shapes] : words_[static_cast<int>(field)]) {
      const auto tags = tally(shapes, kAllAccounts);
      if (tags.size() == 1) {
        if (tags[0].Rows >= options_.MinRows && validUTF8(tags_.text(tags[0].Tag)))
          add(field, kAllAccounts, tags[0].Tag, shapes);
        continue;
      }
      if (tags.size() < 2 || !options_.AccountSlug.empty())
        continue;
      // Tags that disagree across accounts may agree within one.
      std::vector<uint32_t> accounts;
      for (const uint32_t i : shapes) {
        if (std::find(accounts.begin(), accounts.end(), shapes_[i].Account) == accounts.end())
          accounts.push_back(shapes_[i].Account);
      }
      if (accounts.size() < 2)
        continue;
      for (const uint32_t a : accounts) {
        const auto own = tally(shapes, a);
        if (own.size() == 1 && own[0].Rows >= options_.MinRows &&
            validUTF8(tags_.text(own[0].Tag)) && validUTF8(slugs_.text(a)))
          add(field, a, own[0].Tag, shapes);
      }
    }
  }
  return out;
}

config::Rule learner::ruleOf(const candidate& c) const {
  config::Rule r;
  (c.Field == fieldKind::Counterparty ? r.Counterparty : r.Match) = c.Pattern;
  r.Tag = tags_.text(c.Tag);
  if (!options_.AccountSlug.empty())
    r.Account = options_.AccountSlug;
  else if (c.Account != kAllAccounts)
    r.Account = slugs_.text(c.Account);
  return r;
}

// A shape as a row, for matching rules against it.
model::Transaction rowOf(const shapeStat& s, const std::string& slug) {
  model::Transaction t;
  t.AccountSlug = slug;
  (s.Field == fieldKind::Counterparty ? t.Counterparty : t.Description) = s.Text;
  return t;
}

std::vector<candidate> learner::select(const std::vector<candidate>& all) {
  config::Rules rules;
  for (const candidate& c : all)
    rules.Rule.push_back(ruleOf(c));
  const rules::Engine tried(rules);
  struct evidence {
    int64_t agree = 0, contradict = 0, untagged = 0;
    // The shapes reached that hold a tagged row, and those that hold none.
    int64_t known = 0, fresh = 0;
    std::vector<uint32_t> shapes;
  };
  std::vector<evidence> score(all.size());
  for (uint32_t i = 0; i < shapes_.size(); ++i) {
    const shapeStat& s = shapes_[i];
    const std::string& slug = slugs_.text(s.Account);
    tried.EachMatch(slug, rowOf(s, slug), [&](std::size_t c) {
      for (const tagCount& t : s.Tags)
        (t.Tag == all[c].Tag ? score[c].agree : score[c].contradict) += t.Rows;
      score[c].untagged += s.Untagged;
      ++(s.Tags.empty() ? score[c].fresh : score[c].known);
      score[c].shapes.push_back(i);
      return true;
    });
  }
  // A pattern whose reach is mostly shapes never tagged holds no word of the
  // merchants it was learned from, only one that rows of many merchants share
  // ("CARD", "POS") while too few of them are tagged to tell it impure.
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < all.size(); ++c) {
    if (score[c].contradict == 0 && score[c].agree >= options_.MinRows &&
        score[c].fresh <= score[c].known)
      order.push_back(c);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (score[a].untagged != score[b].untagged)
      return score[a].untagged > score[b].untagged;
    return score[a].agree > score[b].agree;
  });
  // Widest first; a candidate is kept when it reaches rows no kept one does,
  // and dropped when a kept one of another tag reaches the same shape.
  std::vector<int64_t> claimed(shapes_.size(), -1);
  std::vector<candidate> out;
  for (const std::size_t c : order) {
    int64_t gain = 0;
    bool crosses = false;
    for (const uint32_t i : score[c].shapes) {
      if (claimed[i] < 0)
        gain += shapes_[i].Uncovered;
      else if (claimed[i] != all[c].Tag)
        crosses = true;
    }
    if (crosses || gain == 0)
      continue;
    for (const uint32_t i : score[c].shapes) {
      if (claimed[i] < 0)
        claimed[i] = all[c].Tag;
    }
    out.push_back(all[c]);
  }
  return out;
}

Result<std::vector<Proposal>> learner::verify(store::DB& db, const std::vector<candidate>& chosen) {
  std::vector<Proposal> props(chosen.size());
  config::Rules rules;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    props[i].Rule = ruleOf(chosen[i]);
    rules.Rule.push_back(props[i].Rule);
  }
  const rules::Engine proposed(rules);
  // The rows that no rule of rules.toml matches, by the proposals matching
  // them: one alone, or several together.
  std::vector<int64_t> own(props.size(), 0);
  std::map<std::vector<uint32_t>, int64_t> shared;
  std::vector<std::vector<std::string>> agreeing(props.size());
  std::vector<uint32_t> matched;
  auto read = db.EachTagInput([&](const model::Transaction& t) {
    if (stopping())
      return false;
    if (!inScope(t))
      return true;
    matched.clear();
    proposed.EachMatch(t.AccountSlug, t, [&](std::size_t i) {
      matched.push_back(static_cast<uint32_t>(i));
      return true;
    });
    if (matched.empty())
      return true;
    const bool covered = engine_.Match(t.AccountSlug, t) != nullptr;
    const std::string& tag = t.Tag();
    if (covered && tag.empty())
      return true;
    const std::string& text = textOf(t, fieldOf(t));
    for (const uint32_t i : matched) {
      Proposal& p = props[i];
      if (!tag.empty()) {
        if (tag != p.Rule.Tag) {
          ++p.Contradict;
          continue;
        }
        ++p.Agree;
        auto& e = agreeing[i];
        if (e.size() < 3 && std::find(e.begin(), e.end(), text) == e.end())
          e.push_back(text);
        continue;
      }
      ++p.WouldTag;
      if (p.Examples.size() < 3 &&
          std::find(p.Examples.begin(), p.Examples.end(), text) == p.Examples.end())
        p.Examples.push_back(text);
    }
    if (!covered) {
      if (matched.size() == 1)
        ++own[matched[0]];
      else
        ++shared[matched];
    }
    return true;
  });
  if (!read)
    return std::unexpected(read.error());

  std::vector<bool> alive(props.size());
  for (std::size_t i = 0; i < props.size(); ++i)
    alive[i] = props[i].Contradict == 0 && props[i].Agree >= options_.MinRows;
  // Rows that proposals of different tags both reach: the one that would tag
  // more keeps them, the others go.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [members, rows] : shared) {
      std::optional<uint32_t> best;
      for (const uint32_t i : members) {
        if (alive[i] && (!best || props[i].WouldTag > props[*best].WouldTag))
          best = i;
      }
      if (!best)
        continue;
      for (const uint32_t i : members) {
        if (alive[i] && props[i].Rule.Tag != props[*best].Rule.Tag) {
          alive[i] = false;
          changed = true;
        }
      }
    }
  }
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < props.size(); ++i) {
    if (alive[i])
      order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (props[a].WouldTag != props[b].WouldTag)
      return props[a].WouldTag > props[b].WouldTag;
    return props[a].Agree > props[b].Agree;
  });
  // In this order each must be the first to match some row, or check would
  // find it never applies.
  for (bool dropped = true; dropped;) {
    dropped = false;
    std::vector<int64_t> firsts(props.size(), 0);
    std::vector<std::size_t> rank(props.size(), SIZE_MAX);
    for (std::size_t r = 0; r < order.size(); ++r)
      rank[order[r]] = r;
    for (const uint32_t i : order)
      firsts[i] = own[i];
    for (const auto& [members, rows] : shared) {
      std::optional<uint32_t> first;
      for (const uint32_t i : members) {
        if (rank[i] != SIZE_MAX && (!first || rank[i] < rank[*first]))
          first = i;
      }
      if (first)
        firsts[*first] += rows;
    }
    std::vector<uint32_t> kept;
    for (const uint32_t i : order) {
      if (firsts[i] > 0)
        kept.push_back(i);
      else
        dropped = true;
    }
    order = std::move(kept);
  }
  std::vector<Proposal> out;
  out.reserve(order.size());
  for (const uint32_t i : order) {
    Proposal& p = props[i];
    for (const std::string& e : agreeing[i]) {
      if (p.Examples.size() < 3 &&
          std::find(p.Examples.begin(), p.Examples.end(), e) == p.Examples.end())
        p.Examples.push_back(e);
    }
    out.push_back(std::move(p));
  }
  return out;
}

void appendTOMLString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\u{:04X}", b);
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string ShapeOf(std::string_view normalized) {
  std::string out;
  out.reserve(normalized.size());
  std::size_t copied = 0;
  for (rules::Word w = rules::NextWord(normalized, 0); !w.Text.empty();
       w = rules::NextWord(normalized, w.End)) {
    out += normalized.substr(copied, w.Start - copied);
    copied = w.End;
    const std::string_view word = w.Text;
    if (std::none_of(word.begin(), word.end(), isDigit)) {
      out += word;
      continue;
    }
    std::size_t letters = 0;
    while (letters < word.size() && isLetter(word[letters]))
      ++letters;
    if (letters >= 3 && isDigit(word[letters])) {
      out += word.substr(0, letters);
      out += '#';
      continue;
    }
    // Runs of numbers read as one: a reference may or may not follow a date.
    if (out.ends_with("# ")) {
      out.pop_back();
      continue;
    }
    out += '#';
  }
  out += normalized.substr(copied);
  return out;
}

Result<std::vector<Proposal>> Suggest(store::DB& db, const rules::Engine& engine,
                                      const Options& options) {
  learner l(engine, options);
  if (auto r = l.read(db); !r)
    return std::unexpected(r.error());
  if (l.stopped())
    return Fail("learning stopped");
  const auto chosen = l.select(l.candidates());
  if (chosen.empty())
    return std::vector<Proposal>{};
  auto verified = l.verify(db, chosen);
  if (verified && l.stopped())
    return Fail("learning stopped");
  return verified;
}

config::Rules RulesOf(std::span<const Proposal> proposals) {
  config::Rules rules;
  for (const Proposal& p : proposals)
    rules.Rule.push_back(p.Rule);
  return rules;
}

std::string RuleTOML(const config::Rule& rule) {
  std::string out = "[[rule]]\n";
  const std::pair<std::string_view, const std::string*> keys[] = {
      {"match", &rule.Match}, {"counterparty", &rule.Counterparty},
      {"type", &rule.Type},   {"account", &rule.Account},
      {"tag", &rule.Tag},
  };
  for (const auto& [key, value] : keys) {
    if (value->empty())
      continue;
    out += key;
    out += " = ";
    appendTOMLString(out, *value);
    out += '\n';
  }
  if (rule.Transfer)
    out += "transfer = true\n";
  return out;
}

std::string AppendRules(std::string_view text, std::span<const Proposal> proposals) {
  std::string out(text);
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  for (const Proposal& p : proposals) {
    if (!out.empty())
      out += '\n';
    out += fmt::format("# learned by orvex suggest from {}\n",
                       Counted(p.Agree, "tagged row", "tagged rows"));
    out += RuleTOML(p.Rule);
  }
  return out;
}

}  // namespace orvex::learn
