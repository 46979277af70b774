// Reading what pairing needs from the index: the marked rows through the
// partial index of them, and, for the unmarked likely transfers, one pass
// over the account, date and amount of every row, of which only the rows
// whose amount answers an open mark are read whole.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "transfers/internal.h"

namespace orvex::transfers {

namespace {

// The ids of the rows, marked or not, that could be the other side of an
// open mark: of another account of its currency, of the opposite amount,
// within the window.
Result<std::vector<int64_t>> answering(store::DB& db, const Pairing& marked, int64_t days) {
  auto accounts = db.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  std::unordered_map<int64_t, std::string_view> currencyOf;
  for (const model::Account& a : *accounts)
    currencyOf.emplace(a.ID, a.Currency);
  struct open {
    int64_t account = 0;
    std::string_view currency;
    int day = 0;
  };
  // The open marks by the amount that answers them.
  std::unordered_multimap<int64_t, open> wanted;
  std::unordered_set<int64_t> markedIDs;
  for (const Row& r : marked.Rows) {
    markedIDs.insert(r.Txn.ID);
    const auto day = DayNumber(r.Txn.Date);
    if (r.Status != State::Paired && day)
      wanted.emplace(-r.Txn.AmountMinor, open{r.Txn.AccountID, r.Txn.Currency, *day});
  }
  std::vector<int64_t> ids;
  if (wanted.empty())
    return ids;
  auto read = db.EachAmount([&](const model::Transaction& t) {
    auto [first, last] = wanted.equal_range(t.AmountMinor);
    if (first == last || markedIDs.contains(t.ID))
      return true;
    const auto day = DayNumber(t.Date);
    const auto currency = currencyOf.find(t.AccountID);
    if (!day || currency == currencyOf.end())
      return true;
    const bool answers = std::any_of(first, last, [&](const auto& w) {
      const open& o = w.second;
      return o.account != t.AccountID && o.currency == currency->second &&
             std::abs(o.day - *day) <= days;
    });
    if (answers)
      ids.push_back(t.ID);
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  return ids;
}

}  // namespace

Result<Pairing> Load(store::DB& db, std::span<const AccountNames> names, const Options& options) {
  std::vector<model::Transaction> marked;
  auto read = db.EachTransaction({.Transfers = true, .OldestFirst = true},
                                 [&](const model::Transaction& t) {
                                   marked.push_back(t);
                                   return true;
                                 });
  if (!read)
    return std::unexpected(read.error());
  if (!options.Unmarked)
    return Pair(std::move(marked), {}, names, options.Days);
  Pairing first = Pair(marked, {}, names, options.Days);
  auto ids = answering(db, first, options.Days);
  if (!ids)
    return std::unexpected(ids.error());
  auto rows = db.TransactionsByID(*ids);
  if (!rows)
    return std::unexpected(rows.error());
  // A row marked by hand either way is the user's decision.
  std::erase_if(*rows, [](const model::Transaction& t) {
    return t.ManualTransfer.has_value() || t.RuleTransfer;
  });
  return Pair(std::move(marked), std::move(*rows), names, options.Days);
}

}  // namespace orvex::transfers
