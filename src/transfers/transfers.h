// Transfers between the user's own accounts, paired one to one: each row
// marked as a transfer is matched with a marked row of another account of
// the same currency, of the opposite amount, booked at most a few days
// apart. A row whose other side cannot be told apart from another
// candidate is ambiguous and left unpaired; no pair is guessed. An unmarked
// row that is the one likely other side of a mark that found none is listed
// as well. Pairing only reports: it never changes a stored mark, and it is
// derived afresh from the index by every caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "model/model.h"
#include "store/store.h"

namespace orvex::transfers {

enum class State {
  Paired,     // marked, with its other side
  Unpaired,   // marked, and no marked row of another account can be its other side
  Ambiguous,  // marked, with more than one equally likely other side
  Unmarked,   // not marked, and the one likely other side of an unpaired mark
};

// "paired", "unpaired", "ambiguous" or "unmarked".
std::string_view StateName(State state);

// What names an account in the text of a row of another account.
struct AccountNames {
  std::string Slug;
  std::string Name;
  std::string IBAN;  // empty: none known
};

struct Row {
  // ID, AccountID, AccountSlug, Currency, MinorDigits, Date, AmountMinor,
  // Description and Counterparty are set; an unmarked row is read whole.
  model::Transaction Txn;
  State Status = State::Unpaired;
  // Paired: its other side; unmarked: the marked row it would pair with.
  std::optional<std::size_t> Other;
};

struct Pairing {
  // The marked rows by date and id, then the unmarked ones by date and id.
  std::vector<Row> Rows;
  int64_t Count(State state) const;
};

struct Options {
  int64_t Days = config::kDefaultTransferDays;
  // Also look for unmarked likely transfers, which reads every row's amount;
  // those rows are read whole.
  bool Unmarked = false;
};

// Pairs the marked rows among themselves. unmarked: rows no rule or hand
// marked, of which those that are the one candidate of an unpaired or
// ambiguous mark are kept as Unmarked. The names are looked up by slug; an
// account without an entry is named by its slug alone.
Pairing Pair(std::vector<model::Transaction> marked, std::vector<model::Transaction> unmarked,
             std::span<const AccountNames> names, int64_t days);

// The names of the accounts defined in the data root.
std::vector<AccountNames> NamesOf(std::span<const config::Account> accounts);

// The pairing of every marked row of the index. Fails with SQLite's message,
// prefixed "query transactions: " where the reading says so.
[[nodiscard]] Result<Pairing> Load(store::DB& db, std::span<const AccountNames> names,
                                   const Options& options);

}  // namespace orvex::transfers
