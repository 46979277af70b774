// Reading what pairing needs from the index: the account, date, amount and
// texts of the marked rows from the partial index of them, and, for the
// unmarked likely transfers, one pass over the account, date and amount of
// every row, of which only the rows whose amount answers an open mark are
// read whole.
#include <algorithm>
#include <optional>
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
  std::vector<int64_t> amounts;
  for (const auto& [amount, o] : wanted)
    amounts.push_back(amount);
  std::ranges::sort(amounts);
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
  auto read = db.EachAmount(amounts, [&](const model::Transaction& t) {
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
  // One snapshot for every statement.
  std::optional<store::Tx> tx;
  if (!db.InTransaction()) {
    auto begun = db.Begin();
    if (!begun)
      return FailWrap(begun.error(), "query transactions");
    tx.emplace(std::move(*begun));
  }
  auto accounts = db.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  std::unordered_map<int64_t, const model::Account*> byID;
  for (const model::Account& a : *accounts)
    byID.emplace(a.ID, &a);
  std::vector<Row> marked;
  auto read = db.EachMarkedRow([&](const model::Transaction& t) {
    // Left out without its account, as the listing leaves it out.
    const auto account = byID.find(t.AccountID);
    if (account == byID.end())
      return true;
    model::Transaction& m = marked.emplace_back(Row{.Txn = t}).Txn;
    m.AccountSlug = account->second->Slug;
    m.Currency = account->second->Currency;
    m.MinorDigits = account->second->MinorDigits;
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  SortRows(marked);
  Pairing pairing = PairMarked(std::move(marked), names, options.Days);
  if (!options.Unmarked)
    return pairing;
  auto answers = answering(db, pairing, options.Days);
  if (!answers)
    return std::unexpected(answers.error());
  auto unmarked = db.TransactionsByID(*answers);
  if (!unmarked)
    return std::unexpected(unmarked.error());
  // A row marked by hand either way is the user's decision.
  std::erase_if(*unmarked, [](const model::Transaction& t) {
    return t.ManualTransfer.has_value() || t.RuleTransfer;
  });
  AddUnmarked(pairing, std::move(*unmarked), options.Days);
  return pairing;
}

}  // namespace orvex::transfers
