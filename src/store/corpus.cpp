// The search corpus: the rows read once in the order of their ids, then
// every search a scan of the blocks with memmem, whose hits are put into
// the listing's order by a place computed for each row beforehand, so that
// no search sorts its rows.
#include "store/corpus.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "model/model.h"
#include "store/internal.h"

namespace orvex::store {

namespace {

// Large enough that a scan makes few calls; space a block does not use is
// never touched, so it costs no memory.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;

bool test(const std::vector<uint64_t>& bits, uint32_t i) {
  return (bits[i / 64] >> (i % 64) & 1) != 0;
}

void set(std::vector<uint64_t>& bits, uint32_t i) {
  bits[i / 64] |= uint64_t{1} << (i % 64);
}

// Calls fn(i) for every bit set, in order.
template <class F>
void eachSet(const std::vector<uint64_t>& bits, F&& fn) {
  for (std::size_t w = 0; w < bits.size(); ++w) {
    for (uint64_t word = bits[w]; word != 0; word &= word - 1)
      fn(static_cast<uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
  }
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Status SearchCorpus::Extend(DB& db, const std::stop_token& stop, IDRange range) {
  const int64_t from = std::max(range.After, LastID());
  std::string sql = "SELECT id, account_id, date, description FROM transactions WHERE id > ?";
  sql += range.UpTo ? " AND id <= ?" : "";
  sql += " ORDER BY id";
  auto stmt = db.Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "read search corpus");
  stmt->Bind(1, from);
  if (range.UpTo)
    stmt->Bind(2, *range.UpTo);
  auto last = db.LastTransactionID();
  if (!last)
    return std::unexpected(last.error());
  // Room for every row up to the last id, in whichever range it is read:
  // what ids without rows leave unused is never touched.
  if (*last > from) {
    const auto more = static_cast<std::size_t>(*last - from);
    for (auto* v : {&starts_, &accounts_, &dateOf_})
      v->reserve(v->size() + more);
    ids_.reserve(ids_.size() + more);
  }
  Status added;
  Status read = stmt->Each([&] {
    if (stop.stop_requested())
      return false;
    added = add(stmt->Int(0), stmt->Int(1), stmt->Text(2), stmt->Text(3));
    return static_cast<bool>(added);
  });
  // A part read beside others is placed when they are joined.
  if (!range.UpTo && !stop.stop_requested())
    rank();
  if (!read)
    return FailWrap(read.error(), "read search corpus");
  if (!added)
    return FailWrap(added.error(), "read search corpus");
  return {};
}

void SearchCorpus::Append(SearchCorpus&& later) {
  const auto base = static_cast<uint32_t>(ids_.size());
  for (block& b : later.blocks_) {
    b.firstRow += base;
    blocks_.push_back(std::move(b));
  }
  append(starts_, later.starts_);
  append(ids_, later.ids_);
  // Its accounts and dates by the numbers of this one.
  std::vector<uint32_t> accounts(later.accountNumbers_.size());
  for (const auto& [id, number] : later.accountNumbers_)
    accounts[number] = accountNumber(id);
  for (const uint32_t a : later.accounts_)
    accounts_.push_back(accounts[a]);
  std::vector<uint32_t> dates(later.dates_.size());
  for (std::size_t i = 0; i < dates.size(); ++i)
    dates[i] = dateNumber(later.dates_[i]);
  for (const uint32_t d : later.dateOf_)
    dateOf_.push_back(dates[d]);
  later = SearchCorpus();
  rank();
}

uint32_t SearchCorpus::accountNumber(int64_t accountID) {
  const auto number = static_cast<uint32_t>(accountNumbers_.size());
  return accountNumbers_.try_emplace(accountID, number).first->second;
}

uint32_t SearchCorpus::dateNumber(std::string_view date) {
  const auto [it, added] =
      dateNumbers_.try_emplace(std::string(date), static_cast<uint32_t>(dates_.size()));
  if (added)
    dates_.emplace_back(date);
  return it->second;
}

char* SearchCorpus::room(std::size_t bytes) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes) {
    const std::size_t capacity = std::max(kBlockBytes, bytes);
    blocks_.push_back({.bytes = std::make_unique_for_overwrite<char[]>(capacity),
                       .capacity = static_cast<uint32_t>(capacity),
                       .firstRow = static_cast<uint32_t>(ids_.size())});
  }
  return blocks_.back().bytes.get() + blocks_.back().size;
}

Status SearchCorpus::add(int64_t id, int64_t accountID, std::string_view date,
                         std::string_view description) {
  // Most descriptions are ASCII, whose normal form is no longer than they
  // are and is written in place; the others go through a buffer.
  if (description.size() >= std::numeric_limits<uint32_t>::max() || ids_.size() >= kMaxRows)
    return Failf("row {} does not fit", id);
  char* out = room(description.size() + 1);
  std::optional<std::size_t> size = model::NormalizeASCIIInto(description, out);
  if (!size) {
    model::NormalizeDescriptionInto(description, normal_);
    if (normal_.size() >= std::numeric_limits<uint32_t>::max())
      return Failf("row {} does not fit", id);
    out = room(normal_.size() + 1);
    ::memcpy(out, normal_.data(), normal_.size());
    size = normal_.size();
  }
  out[*size] = kSeparator;
  block& b = blocks_.back();
  starts_.push_back(b.size);
  b.size += static_cast<uint32_t>(*size + 1);
  ids_.push_back(id);
  // A statement's rows are stored together and in date order, so account
  // and date mostly repeat the row's before.
  if (accounts_.empty() || accountID != lastAccount_.first)
    lastAccount_ = {accountID, accountNumber(accountID)};
  accounts_.push_back(lastAccount_.second);
  if (dateOf_.empty() || date != dates_[lastDate_])
    lastDate_ = dateNumber(date);
  dateOf_.push_back(lastDate_);
  return {};
}

void SearchCorpus::Rank() {
  if (ranks_.size() != ids_.size())
    rank();
}

void SearchCorpus::rank() {
  // The dates newest first, and where the rows of each begin in the listing.
  std::vector<uint32_t> order(dates_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [this](uint32_t a, uint32_t b) { return dates_[b] < dates_[a]; });
  dateEnd_.assign(dates_.size(), 0);
  for (const uint32_t d : dateOf_)
    ++dateEnd_[d];
  dateFirst_.assign(dates_.size(), 0);
  uint32_t at = 0;
  for (const uint32_t d : order) {
    dateFirst_[d] = at;
    at += dateEnd_[d];
    dateEnd_[d] = dateFirst_[d];
  }
  // On one date the higher id comes first: the rows are placed from the
  // last, and each date's end moves past its rows as they are.
  const auto n = static_cast<uint32_t>(ids_.size());
  ranks_.reserve(ids_.capacity());
  idsByRank_.reserve(ids_.capacity());
  ranks_.resize(n);
  idsByRank_.resize(n);
  for (uint32_t row = n; row-- > 0;) {
    const uint32_t r = dateEnd_[dateOf_[row]]++;
    ranks_[row] = r;
    idsByRank_[r] = ids_[row];
  }
}

void SearchCorpus::scan(std::string_view needle, std::optional<uint32_t> account,
                        std::vector<uint64_t>& byRank) const {
  auto take = [&](uint32_t row) {
    if (!account || accounts_[row] == *account)
      set(byRank, ranks_[row]);
  };
  if (needle.empty()) {
    for (uint32_t row = 0; row < ids_.size(); ++row)
      take(row);
    return;
  }
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const block& b = blocks_[i];
    const uint32_t end =
        i + 1 < blocks_.size() ? blocks_[i + 1].firstRow : static_cast<uint32_t>(ids_.size());
    const char* base = b.bytes.get();
    uint32_t row = b.firstRow;
    uint32_t from = 0;
    while (from < b.size) {
      const void* hit = ::memmem(base + from, b.size - from, needle.data(), needle.size());
      if (hit == nullptr)
        break;
      const auto at = static_cast<uint32_t>(static_cast<const char*>(hit) - base);
      // The row that holds the hit: the last one starting at or before it.
      row = static_cast<uint32_t>(
          std::upper_bound(starts_.begin() + row, starts_.begin() + end, at) - starts_.begin() - 1);
      take(row);
      // One hit is enough for a row: go on with the next one.
      if (++row == end)
        break;
      from = starts_[row];
    }
  }
}

Result<std::vector<uint64_t>> SearchCorpus::untagged(DB& db, const std::vector<uint64_t>& byRank,
                                                     bool noTransfers) const {
  // In the index's order of those rows: by date, then id, so that the ids
  // of a date rise while its places, which hold them falling, are walked
  // from the end once.
  std::string sql = "SELECT t.date, t.id FROM transactions t WHERE ";
  sql += kUntagged;
  if (noTransfers) {
    sql += " AND ";
    sql += "COALESCE(t.manual_transfer, t.rule_transfer) = 0";
  }
  sql += " ORDER BY t.date, t.id";
  auto stmt = db.Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  std::vector<uint64_t> out(byRank.size());
  std::string date;
  bool looked = false;
  bool held = false;
  uint32_t first = 0;
  uint32_t r = 0;
  auto read = stmt->Each([&] {
    const int64_t id = stmt->Int(1);
    // Rows stored after the corpus was extended are not held.
    if (id > LastID())
      return;
    if (const std::string_view d = stmt->Text(0); !looked || d != date) {
      looked = true;
      date.assign(d);
      const auto it = dateNumbers_.find(date);
      held = it != dateNumbers_.end();
      if (held) {
        first = dateFirst_[it->second];
        r = dateEnd_[it->second];
      }
    }
    if (!held)
      return;
    while (r > first && idsByRank_[r - 1] < id)
      --r;
    if (r > first && idsByRank_[r - 1] == id && test(byRank, r - 1))
      set(out, r - 1);
  });
  if (!read)
    return std::unexpected(read.error());
  return out;
}

Result<std::optional<std::vector<int64_t>>> SearchCorpus::Find(
    DB& db, const Filter& filter, const std::function<void()>& beforeChange) {
  using Found = std::optional<std::vector<int64_t>>;
  if (!filter.Month.empty() || !filter.From.empty() || !filter.To.empty() || filter.MaxID ||
      filter.MinID || !filter.Tag.empty() || !filter.Currency.empty() || filter.MoneyIn ||
      (filter.Transfers && (*filter.Transfers || !filter.Untagged)))
    return Found();
  auto last = db.LastTransactionID();
  if (!last)
    return std::unexpected(last.error());
  if (*last < LastID())
    return Found();
  if ((*last > LastID() || ranks_.size() != ids_.size()) && beforeChange)
    beforeChange();
  if (*last > LastID()) {
    auto extended = Extend(db);
    if (!extended)
      return std::unexpected(extended.error());
  }

  if (ranks_.size() != ids_.size())
    rank();

  std::optional<uint32_t> account;
  if (!filter.AccountSlug.empty()) {
    auto list = db.Accounts();
    if (!list)
      return std::unexpected(list.error());
    const auto named = std::find_if(list->begin(), list->end(), [&](const model::Account& a) {
      return a.Slug == filter.AccountSlug;
    });
    const auto held =
        named == list->end() ? accountNumbers_.end() : accountNumbers_.find(named->ID);
    if (held == accountNumbers_.end())
      return Found(std::vector<int64_t>());
    account = held->second;
  }

  std::vector<uint64_t> byRank((ids_.size() + 63) / 64);
  scan(model::NormalizeDescription(filter.Search), account, byRank);
  const bool found = std::any_of(byRank.begin(), byRank.end(), [](uint64_t w) { return w != 0; });
  if (filter.Untagged && found) {
    auto left = untagged(db, byRank, filter.Transfers == false);
    if (!left)
      return std::unexpected(left.error());
    byRank = std::move(*left);
  }
  std::size_t count = 0;
  for (const uint64_t w : byRank)
    count += static_cast<std::size_t>(std::popcount(w));
  std::vector<int64_t> ids;
  ids.reserve(count);
  eachSet(byRank, [&](uint32_t r) { ids.push_back(idsByRank_[r]); });
  if (filter.OldestFirst)
    std::reverse(ids.begin(), ids.end());
  return Found(std::move(ids));
}

}  // namespace orvex::store
