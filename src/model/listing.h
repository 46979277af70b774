// The fields of a listed transaction, named once: the table of `ls` and of
// the import's dry run, the machine records of `ls --format` and the
// browser's transaction columns are all made from kListedFields, so a field
// shown anywhere is one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/model.h"

namespace orvex::model {

// A field's value in a machine record: a text, an integer, a boolean or none
// (null in JSON, an empty cell in CSV and TSV). A text is viewed: it lives in
// the transaction or in the scratch text the field was handed.
using FieldValue = std::variant<std::nullptr_t, std::string_view, int64_t, bool>;

// Which text tables show a field.
enum class Shown {
  Always,   // the narrow table and the wide one
  Wide,     // the wide table only
  Records,  // no text table: the machine records only
};

// Every field, in the order of the machine records; the text tables and the
// browser keep this order for the fields they show.
enum class Listed : std::size_t {
  ID,
  Date,
  Account,
  Amount,
  AmountMinor,
  Currency,
  Digits,
  Balance,
  BalanceMinor,
  Tag,
  TagSource,
  Transfer,
  TransferSource,
  Type,
  Counterparty,
  Description,
  Source,
};
inline constexpr std::size_t kListedCount = static_cast<std::size_t>(Listed::Source) + 1;

struct ListedField {
  Listed Which;
  std::string_view Name;    // the record's field ("amount_minor")
  std::string_view Header;  // the text table's heading ("AMOUNT"), unless Records
  Shown Table;
  // Text a statement or a configuration wrote, whose control characters the
  // text table makes visible.
  bool FreeText;
  // The browser's column heading and width; a width of 0 keeps the field out
  // of the browser.
  std::string_view BrowserTitle;
  int BrowserWidth;
  // The field as the text table shows it, empty when absent.
  std::string_view (*Text)(const Transaction& t, std::string& scratch);
  // The field as a machine record holds it.
  FieldValue (*Record)(const Transaction& t, std::string& scratch);
};

extern const std::array<ListedField, kListedCount> kListedFields;

inline const ListedField& Field(Listed f) {
  return kListedFields[static_cast<std::size_t>(f)];
}

}  // namespace orvex::model
