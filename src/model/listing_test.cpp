// The listed fields' two forms, the text table's and the machine record's,
// tell the same thing for every field both show.
#include "model/listing.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvex::model {
namespace {

// Brings a record's value to the form the text table uses, so the two can be compared: true
// becomes "T", and both false and null become empty, as an unmarked transfer or a missing balance
// is in the table.
std::string recordText(const FieldValue& v) {
  if (const auto* s = std::get_if<std::string_view>(&v))
    return std::string(*s);
  if (const auto* i = std::get_if<int64_t>(&v))
    return fmt::format("{}", *i);
  if (const auto* b = std::get_if<bool>(&v))
    return *b ? "T" : "";
  return "";
}

TEST(Listing, TextAndRecordAgreeOnEveryShownField) {
  // Has a value in every optional field, and both a rule's tag and a hand tag, so that precedence
  // shows. JPY with 0 digits covers amounts without a decimal point.
  Transaction full{.ID = 7,
                   .AccountSlug = "giro",
                   .Currency = "JPY",
                   .MinorDigits = 0,
                   .Date = "2024-03-01",
                   .Description = "RENT",
                   .AmountMinor = -1200,
                   .SourcePath = "2024-03.csv",
                   .Counterparty = "Landlord",
                   .Type = "SEPA",
                   .BalanceMinor = 880,
                   .RuleTag = "housing",
                   .ManualTag = "rent",
                   .RuleTransfer = true};
  // Leaves balance, tag, type and counterparty out, so the empty text has to meet a null record.
  Transaction bare{.AccountSlug = "cash",
                   .Currency = "EUR",
                   .MinorDigits = 2,
                   .Date = "2024-03-02",
                   .Description = "x",
                   .AmountMinor = 5};
  for (const Transaction& t : {full, bare}) {
    for (const ListedField& f : kListedFields) {
      if (f.Table == Shown::Records)
        continue;
      SCOPED_TRACE(fmt::format("{} of {}", f.Name, t.AccountSlug));
      // One scratch text for each call: with a shared one, the second call could overwrite the
      // text that the first view points to.
      std::string a, b;
      EXPECT_EQ(std::string(f.Text(t, a)), recordText(f.Record(t, b)));
    }
  }
  std::string s;
  EXPECT_EQ(Field(Listed::Balance).Text(full, s), "880");
  // 5 minor units at two digits: 5 / 100 is 0, and the remainder is padded to "05".
  EXPECT_EQ(Field(Listed::Amount).Text(bare, s), "0.05");
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(Field(Listed::Balance).Record(bare, s)));
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(Field(Listed::Tag).Record(bare, s)));
  EXPECT_EQ(std::get<std::string_view>(Field(Listed::TagSource).Record(full, s)), "manual");
  EXPECT_EQ(std::get<std::string_view>(Field(Listed::TransferSource).Record(full, s)), "rule");
}

TEST(Listing, NamesAndHeadingsAreUniqueAndOnlyRecordFieldsHaveNone) {
  std::set<std::string_view> names, headers;
  for (const ListedField& f : kListedFields) {
    SCOPED_TRACE(f.Name);
    EXPECT_TRUE(names.insert(f.Name).second);
    // Compares two conditions, so it fails both for a table field without a heading and for a
    // record-only field with one.
    EXPECT_EQ(f.Header.empty(), f.Table == Shown::Records);
    if (!f.Header.empty()) {
      EXPECT_TRUE(headers.insert(f.Header).second);
    }
    EXPECT_EQ(f.BrowserTitle.empty(), f.BrowserWidth == 0);
  }
}

}  // namespace
}  // namespace orvex::model
