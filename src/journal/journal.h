// Export of the index as a plain-text accounting journal for ledger, hledger
// or Beancount: one asset account per orvex account, tags as expense or
// income accounts, transfers between own accounts through one clearing
// account, and the statements' running balances as balance assertions, so
// the other tools check orvex's sums. Reads the index; writes nothing to it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/store.h"

namespace orvex::journal {

enum class Flavor { Ledger, HLedger, Beancount };

// ledger, hledger or beancount.
[[nodiscard]] Result<Flavor> ParseFlavor(std::string_view text);

struct Options {
  Flavor Tool = Flavor::HLedger;
  // Inclusive YYYY-MM-DD bounds; empty = open. With a lower bound, each
  // account opens with what it held the day before.
  std::string From;
  std::string To;
};

// Writes the journal of the index's transactions in the options' range.
[[nodiscard]] Status Export(store::DB& db, const Options& options, std::ostream& out);

// The journal's account for an orvex account slug: "Assets:Bank:" and the
// slug as an account name component ("ofx-checking" -> "Ofx-checking").
std::string AssetAccount(std::string_view slug);
// The account of a tag: "Expenses:" or "Income:" and the tag's components
// ("eating out" -> "Expenses:Eating-out", "car:fuel" -> "Expenses:Car:Fuel").
std::string TagAccount(std::string_view tag, bool income);

}  // namespace orvex::journal
