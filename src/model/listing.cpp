/*
 * Gives every listed field two ways to be read from a transaction: a text for tables and a typed
 * value for machine records. Each row of the table pairs the two functions with the field's names
 * and widths, and the helpers above it hold what is more than a plain member access. Results are
 * views into the transaction or into the caller's scratch string, so both must outlive them. Rows
 * stand in the order of Listed, which the assertion at the end enforces at compile time.
 */
#include "model/listing.h"

namespace orvex::model {

namespace {

using T = const Transaction&;
using S = std::string&;

// An empty text as null, so a record tells "none" from a value.
FieldValue textOrNull(std::string_view s) {
  // Returns the null alternative of FieldValue, which an empty view would not be: that is still a
  // text.
  if (s.empty())
    return nullptr;
  return s;
}

// A hand tag is asked for first, so a row with both a hand tag and a rule's tag says "manual". The
// empty result for an untagged row becomes null in the record through textOrNull.
std::string_view tagSource(T t) {
  if (!t.ManualTag.empty())
    return "manual";
  return t.RuleTag.empty() ? "" : "rule";
}

// Same precedence as tagSource: with both marks set the answer is "manual".
std::string_view transferSource(T t) {
  if (t.ManualTransfer)
    return "manual";
  return t.RuleTransfer ? "rule" : "";
}

// FormatAmount returns a new string, so it is parked in the scratch text to keep the returned view
// valid. The view lasts until the scratch text is written again.
std::string_view amount(T t, S s) {
  s = t.FormatAmount();
  return s;
}

// Absent and zero differ: no balance gives an empty text and leaves the scratch text alone, while
// a balance of 0 with two digits gives "0.00". The record tests BalanceMinor itself, because it
// needs null rather than this empty text.
std::string_view balance(T t, S s) {
  if (!t.BalanceMinor)
    return "";
  s = FormatMinor(*t.BalanceMinor, t.MinorDigits);
  return s;
}

// Stands in for the text of fields that only records show, so that Text can be called for every
// field without a test for null.
std::string_view none(T, S) {
  return "";
}

}  // namespace

// clang-format off
constexpr std::array<ListedField, kListedCount> kListedFields = {{
    {Listed::ID,            "id",              "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return t.ID; }},
    {Listed::Date,          "date",            "DATE",         Shown::Always,  false, "Date",        10,
     [](T t, S) -> std::string_view { return t.Date; },
     [](T t, S) -> FieldValue { return std::string_view(t.Date); }},
    {Listed::Account,       "account",         "ACCOUNT",      Shown::Always,  true,  "Account",     12,
     [](T t, S) -> std::string_view { return t.AccountSlug; },
     [](T t, S) -> FieldValue { return std::string_view(t.AccountSlug); }},
    {Listed::Amount,        "amount",          "AMOUNT",       Shown::Always,  false, "Amount",      12,
     amount, [](T t, S s) -> FieldValue { return amount(t, s); }},
    {Listed::AmountMinor,   "amount_minor",    "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return t.AmountMinor; }},
    {Listed::Currency,      "currency",        "CUR",          Shown::Always,  true,  "",            0,
     [](T t, S) -> std::string_view { return t.Currency; },
     [](T t, S) -> FieldValue { return std::string_view(t.Currency); }},
    {Listed::Digits,        "digits",          "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return int64_t{t.MinorDigits}; }},
    {Listed::Balance,       "balance",         "BALANCE",      Shown::Wide,    false, "",            0,
     balance, [](T t, S s) -> FieldValue { return t.BalanceMinor ? FieldValue(balance(t, s)) : nullptr; }},
    {Listed::BalanceMinor,  "balance_minor",   "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return t.BalanceMinor ? FieldValue(*t.BalanceMinor) : nullptr; }},
    {Listed::Tag,           "tag",             "TAG",          Shown::Always,  true,  "Tag",         14,
     [](T t, S) -> std::string_view { return t.Tag(); },
     [](T t, S) -> FieldValue { return textOrNull(t.Tag()); }},
    {Listed::TagSource,     "tag_source",      "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return textOrNull(tagSource(t)); }},
    {Listed::Transfer,      "transfer",        "T",            Shown::Always,  false, "T",           1,
     [](T t, S) -> std::string_view { return t.IsTransfer() ? "T" : ""; },
     [](T t, S) -> FieldValue { return t.IsTransfer(); }},
    {Listed::TransferSource,"transfer_source", "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return textOrNull(transferSource(t)); }},
    {Listed::Type,          "type",            "TYPE",         Shown::Wide,    true,  "",            0,
     [](T t, S) -> std::string_view { return t.Type; },
     [](T t, S) -> FieldValue { return textOrNull(t.Type); }},
    {Listed::Counterparty,  "counterparty",    "COUNTERPARTY", Shown::Wide,    true,  "",            0,
     [](T t, S) -> std::string_view { return t.Counterparty; },
     [](T t, S) -> FieldValue { return textOrNull(t.Counterparty); }},
    {Listed::Description,   "description",     "DESCRIPTION",  Shown::Always,  true,  "Description", 40,
     [](T t, S) -> std::string_view { return t.Description; },
     [](T t, S) -> FieldValue { return std::string_view(t.Description); }},
    {Listed::Source,        "source",          "",             Shown::Records, false, "",            0,
     none, [](T t, S) -> FieldValue { return textOrNull(t.SourcePath); }},
}};
// clang-format on
static_assert(
    [] {
      // Field() uses the enumerator as an index, so two rows swapped would hand out each other's
      // functions. A row left out is caught as well: the array's last element would then be
      // zeroed, and its Which would read as ID, not as its own position.
      for (std::size_t i = 0; i < kListedCount; ++i) {
        if (kListedFields[i].Which != static_cast<Listed>(i))
          return false;
      }
      return true;
    }(),
    "kListedFields is ordered by Listed");

}  // namespace orvex::model
