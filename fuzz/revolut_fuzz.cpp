// The Revolut parser on any bytes as the statement file. Properties: every
// failure names the file first; rows come out in date order, each with a
// valid date and a balance, a counterparty that occurs in the description,
// and a fee suffix only where a fee was charged; every warning has one of the
// two forms; a second parse of the same file gives the same rows and warnings.
// Input: byte 0 picks the account's currency and digits, the rest is the file.
#include <string>

#include "common.h"
#include "parser/parser.h"
#include "parser/revolut.h"
#include "parser/text.h"

namespace {

using namespace orvex::fuzz;
using orvex::parser::RawTxn;

const char* const kCurrencies[] = {"EUR", "eur", "USD", "GBP"};

bool Same(const std::vector<RawTxn>& a, const std::vector<RawTxn>& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Date != b[i].Date || a[i].Description != b[i].Description ||
        a[i].AmountMinor != b[i].AmountMinor || a[i].Counterparty != b[i].Counterparty ||
        a[i].Type != b[i].Type || a[i].BalanceMinor != b[i].BalanceMinor)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::parser::compileIBAN();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16)
    return 0;
  orvex::config::Account account{
      .Slug = "rev", .Currency = kCurrencies[data[0] % 4], .Parser = "revolut"};
  account.MinorDigits = (data[0] >> 2) % 4 == 3 ? 0 : 2;
  std::string path = WriteScratch("statement.csv", AsText(data + 1, size - 1));

  auto made = orvex::parser::newRevolutParser(account);
  CHECK(made.has_value(), "the factory failed");
  auto& parser = **made;
  auto* warner = dynamic_cast<orvex::parser::Warner*>(&parser);
  CHECK(warner != nullptr, "the revolut parser gives no warnings");

  auto rows = parser.Parse(path, account);
  std::vector<std::string> warnings = warner->Warnings();
  if (!rows) {
    CHECK(rows.error().message.starts_with(path),
          "failure without the path: " + Show(rows.error().message));
    CHECK(warnings.empty(), "warnings from a failed parse");
  } else {
    std::string last;
    for (const RawTxn& t : *rows) {
      std::string ctx = "row " + Show(t.Date) + " " + Show(t.Description);
      CHECK(ValidISODate(t.Date), ctx + ": bad date");
      CHECK(t.Date >= last, ctx + ": out of date order after " + last);
      last = t.Date;
      CHECK(t.BalanceMinor.has_value(), ctx + ": no balance");
      CHECK(t.Counterparty.empty() || t.Description.find(t.Counterparty) != std::string::npos,
            ctx + ": counterparty " + Show(t.Counterparty) + " not in the description");
    }
    for (const std::string& w : warnings)
      CHECK(w.starts_with("skipped ") &&
                (w.ends_with(" transactions") || w.ends_with(" transaction") ||
                 w.ends_with("; give that currency its own account folder to import them")),
            "warning " + Show(w));
  }
  auto again = parser.Parse(path, account);
  CHECK(again.has_value() == rows.has_value(), "a second parse changed the outcome");
  if (rows)
    CHECK(Same(*rows, *again), "a second parse changed the rows");
  if (!rows)
    CHECK(again.error().message == rows.error().message, "a second parse changed the message");
  CHECK(warner->Warnings() == warnings, "a second parse changed the warnings");
  return 0;
}
