// Export of the index as a plain-text accounting journal for ledger, hledger
// or Beancount: one asset account per orvex account, tags as expense or
// income accounts, a transfer paired with its other side as one transaction
// between the two accounts and the marks without one through a clearing
// account, and the statements' running balances as balance assertions, so
// the other tools check orvex's sums. Reads the index; writes nothing to it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "store/store.h"

namespace orvex::journal {

enum class Flavor { Ledger, HLedger, Beancount };

// ledger, hledger or beancount.
[[nodiscard]] Result<Flavor> ParseFlavor(std::string_view text);

// The other side of a transfer paired with a row.
struct PairedSide {
  int64_t ID = 0;
  int64_t AccountID = 0;
  std::string Date;
  int64_t AmountMinor = 0;
  std::string Description;
};

struct Options {
  Flavor Tool = Flavor::HLedger;
  // Inclusive YYYY-MM-DD bounds; empty = open. With a lower bound, each
  // account opens with what it held the day before.
  std::string From;
  std::string To;
  // The transfers paired between own accounts: each side's id to the other
  // side. A pair whose two sides lie in the range is one transaction, dated
  // by the side that pays out; the other marked rows go through
  // Assets:Transfers.
  std::unordered_map<int64_t, PairedSide> Pairs;
};

// Writes the journal of the index's transactions in the options' range.
[[nodiscard]] Status Export(store::DB& db, const Options& options, std::ostream& out);

// The journal's account for an orvex account slug: "Assets:Bank:" and the
// slug as an account name component ("ofx-checking" -> "Ofx-checking").
std::string AssetAccount(std::string_view slug);
// The account of a tag: "Expenses:" or "Income:" and the tag's components
// ("eating out" -> "Expenses:Eating-out", "car:fuel" -> "Expenses:Car:Fuel");
// a tag that reads as an account of one of the five kinds already is that
// account ("expenses:groceries" -> "Expenses:Groceries").
std::string TagAccount(std::string_view tag, bool income);

}  // namespace orvex::journal
