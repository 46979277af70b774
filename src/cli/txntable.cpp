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

TxnTable::TxnTable(TabWriter& table, TxnColumns columns) : table_(table), columns_(columns) {
  const char* why = columns_.Why ? "WHY\t" : "";
  if (columns_.Wide) {
    table_.Print("DATE\tACCOUNT\tAMOUNT\tCUR\tBALANCE\tTAG\tT\tTYPE\tCOUNTERPARTY\t{}DESCRIPTION\n",
                 why);
  } else {
    table_.Print("DATE\tACCOUNT\tAMOUNT\tCUR\tTAG\tT\t{}DESCRIPTION\n", why);
  }
}

void TxnTable::Row(const model::Transaction& t) {
  const char* transfer = t.IsTransfer() ? "T" : "";
  const std::string why = columns_.Why ? Printable(Why(*columns_.Why, t)) + "\t" : "";
  if (columns_.Wide) {
    const std::string balance =
        t.BalanceMinor ? model::FormatMinor(*t.BalanceMinor, t.MinorDigits) : "";
    table_.Print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}{}\n", t.Date, Printable(t.AccountSlug),
                 t.FormatAmount(), Printable(t.Currency), balance, Printable(t.Tag()), transfer,
                 Printable(t.Type), Printable(t.Counterparty), why, Printable(t.Description));
  } else {
    table_.Print("{}\t{}\t{}\t{}\t{}\t{}\t{}{}\n", t.Date, Printable(t.AccountSlug),
                 t.FormatAmount(), Printable(t.Currency), Printable(t.Tag()), transfer, why,
                 Printable(t.Description));
  }
}

}  // namespace orvex::cli
