// The transaction table and the WHY column: a rule is named by its number in
// rules.toml and its first pattern, as the user finds it there. Text from
// statements is shown with its control characters made visible.
#include "cli/txntable.h"

#include "base/quote.h"
#include "base/utf8.h"

namespace orvex::cli {

namespace {

// A rule as a person finds it in rules.toml: its number and first pattern.
std::string ruleName(const rules::Engine& engine, std::size_t index) {
  const config::Rule& r = engine.At(index);
  if (!r.Match.empty())
    return fmt::format("rule {} {}", index + 1, Quote(r.Match));
  if (!r.Counterparty.empty())
    return fmt::format("rule {} counterparty {}", index + 1, Quote(r.Counterparty));
  return fmt::format("rule {} type {}", index + 1, Quote(r.Type));
}

}  // namespace

std::string Why(const rules::Engine& engine, const model::Transaction& t) {
  std::optional<std::size_t> rule;
  engine.EachMatch(t.AccountSlug, t, [&](std::size_t i) {
    rule = i;
    return false;
  });
  const std::string& ruleTag = rule ? engine.At(*rule).Tag : std::string();
  const bool ruleTransfer = rule && engine.At(*rule).Transfer;
  const bool manualTag = !t.ManualTag.empty();
  const bool manualTransfer = t.ManualTransfer.has_value();
  if ((!manualTag && ruleTag != t.RuleTag) || (!manualTransfer && ruleTransfer != t.RuleTransfer))
    return "rules.toml changed since the last import: run orvex retag";
  if (manualTag && manualTransfer)
    return "by hand";
  if (manualTag)
    return ruleTransfer ? "tag by hand; T: " + ruleName(engine, *rule) : "tag by hand";
  if (manualTransfer)
    return !ruleTag.empty() ? ruleName(engine, *rule) + "; T by hand" : "T by hand";
  return rule ? ruleName(engine, *rule) : "";
}

// WHY stands before the last column, the description.
TxnTable::TxnTable(TabWriter& table, TxnColumns columns) : table_(table), columns_(columns) {
  for (const model::ListedField& f : model::kListedFields) {
    if (f.Table == model::Shown::Always || (f.Table == model::Shown::Wide && columns_.Wide))
      fields_.push_back(&f);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i + 1 == fields_.size() && columns_.Why)
      table_.Write("WHY\t");
    table_.Write(fields_[i]->Header);
    table_.Write(i + 1 == fields_.size() ? "\n" : "\t");
  }
}

void TxnTable::Row(const model::Transaction& t) {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i + 1 == fields_.size() && columns_.Why) {
      table_.Write(Printable(Why(*columns_.Why, t)));
      table_.Write("\t");
    }
    const std::string_view text = fields_[i]->Text(t, scratch_);
    if (fields_[i]->FreeText) {
      table_.Write(Printable(text));
    } else {
      table_.Write(text);
    }
    table_.Write(i + 1 == fields_.size() ? "\n" : "\t");
  }
}

}  // namespace orvex::cli
