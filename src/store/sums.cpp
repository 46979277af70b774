// Sums kept in the meta table so that the account list and the report of
// every date need not read a million rows: each record holds the sums of
// the rows up to some id, and the rows stored after it are read on top.
// That holds because rows are only ever added, inserts never name an id and
// AUTOINCREMENT never hands one out twice; the schema's triggers drop a
// record when any build changes what it sums (a tag or transfer mark for
// the tag sums, an amount, account or id for both) or removes a row.
#include <sqlite3.h>
#include <set>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "store/store.h"

namespace orvex::store {

namespace {

// What the effective tag and transfer mark are made of.
constexpr std::string_view kMarks = "manual_tag, rule_tag, manual_transfer, rule_transfer";

using tagKey = std::tuple<int64_t, std::string, bool>;

// A record: the sums of every row with an id up to upTo. fits is false once
// a sum would have left 64 bits; such a record is never written.
struct accountRecord {
  int64_t upTo = 0;
  std::map<int64_t, AccountSums> sums;
  bool fits = true;
};

struct tagRecord {
  int64_t upTo = 0;
  // Found by a key that views its tag, so that a row costs no allocation.
  std::map<tagKey, TagSums, std::less<>> sums;
  bool fits = true;
};

// What one row adds to the tag sums.
struct rowPart {
  int64_t account = 0;
  int64_t amount = 0;
  std::string tag;
  bool transfer = false;

  std::tuple<int64_t, std::string_view, bool> key() const { return {account, tag, transfer}; }
  // The effective tag and mark as the listing's Tag() and IsTransfer() give
  // them, from the columns of kMarks at col and after.
  void readMarks(const Stmt& stmt, int col) {
    const std::string_view manual = stmt.Text(col);
    tag.assign(manual.empty() ? stmt.Text(col + 1) : manual);
    transfer = (stmt.IsNull(col + 2) ? stmt.Int(col + 3) : stmt.Int(col + 2)) != 0;
  }
};

bool add(AccountSums& s, int64_t amount) {
  if (__builtin_add_overflow(s.Balance, amount, &s.Balance))
    return false;
  ++s.Count;
  return true;
}

bool add(tagRecord& r, const rowPart& row) {
  auto it = r.sums.find(row.key());
  if (it == r.sums.end()) {
    it = r.sums.try_emplace({row.account, row.tag, row.transfer}).first;
    it->second.AccountID = row.account;
    it->second.Tag = row.tag;
    it->second.Transfer = row.transfer;
  }
  TagSums& s = it->second;
  int64_t& sum = row.amount < 0 ? s.Negative : s.Positive;
  if (__builtin_add_overflow(sum, row.amount, &sum))
    return false;
  ++s.Count;
  return true;
}

// Takes back what add gave; false when the record does not hold the row.
bool take(tagRecord& r, const rowPart& row) {
  auto it = r.sums.find(row.key());
  if (it == r.sums.end())
    return false;
  TagSums& s = it->second;
  int64_t& sum = row.amount < 0 ? s.Negative : s.Positive;
  if (__builtin_sub_overflow(sum, row.amount, &sum))
    return false;
  if (--s.Count == 0)
    r.sums.erase(it);
  return true;
}

// Adds the sums of from into into; false when a sum would leave 64 bits.
bool addAll(accountRecord& into, const accountRecord& from) {
  for (const auto& [id, s] : from.sums) {
    AccountSums& t = into.sums[id];
    if (__builtin_add_overflow(t.Balance, s.Balance, &t.Balance) ||
        __builtin_add_overflow(t.Count, s.Count, &t.Count))
      return false;
  }
  return from.fits;
}

bool addAll(tagRecord& into, const tagRecord& from) {
  for (const auto& [key, s] : from.sums) {
    auto [it, fresh] = into.sums.try_emplace(key, s);
    if (fresh)
      continue;
    TagSums& t = it->second;
    if (__builtin_add_overflow(t.Negative, s.Negative, &t.Negative) ||
        __builtin_add_overflow(t.Positive, s.Positive, &t.Positive) ||
        __builtin_add_overflow(t.Count, s.Count, &t.Count))
      return false;
  }
  return from.fits;
}

// The text of a record: the id it covers up to on the first line, then one
// line per group. A tag is preceded by its length, so it may hold anything.
std::string encode(const accountRecord& r) {
  std::string out = fmt::format("{}\n", r.upTo);
  for (const auto& [id, s] : r.sums)
    fmt::format_to(std::back_inserter(out), "{} {} {}\n", id, s.Balance, s.Count);
  return out;
}

std::string encode(const tagRecord& r) {
  std::string out = fmt::format("{}\n", r.upTo);
  for (const auto& [key, s] : r.sums) {
    fmt::format_to(std::back_inserter(out), "{} {} {} {} {} {} {}\n", s.AccountID,
                   s.Transfer ? 1 : 0, s.Negative, s.Positive, s.Count, s.Tag.size(), s.Tag);
  }
  return out;
}

// Reads a record's text field by field; any misstep leaves ok() false.
class recordReader {
 public:
  explicit recordReader(std::string_view text) : rest_(text) {}
  bool ok() const { return ok_; }
  bool done() const { return rest_.empty(); }
  // A decimal integer and the one blank or line end after it.
  int64_t number() {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), v);
    ok_ = ok_ && ec == std::errc() && end != rest_.data() + rest_.size() &&
          (*end == ' ' || *end == '\n');
    rest_.remove_prefix(ok_ ? static_cast<std::size_t>(end - rest_.data()) + 1 : rest_.size());
    return v;
  }
  // n bytes and the line end after them.
  std::string text(int64_t n) {
    ok_ = ok_ && n >= 0 && static_cast<std::size_t>(n) < rest_.size() &&
          rest_[static_cast<std::size_t>(n)] == '\n';
    if (!ok_) {
      rest_ = {};
      return {};
    }
    std::string out(rest_.substr(0, static_cast<std::size_t>(n)));
    rest_.remove_prefix(static_cast<std::size_t>(n) + 1);
    return out;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// A record that does not read back is treated as missing.
std::optional<accountRecord> decodeAccounts(std::string_view text) {
  recordReader in(text);
  accountRecord r;
  r.upTo = in.number();
  while (in.ok() && !in.done()) {
    const int64_t id = in.number();
    AccountSums& s = r.sums[id];
    s.Balance = in.number();
    s.Count = in.number();
  }
  if (!in.ok())
    return std::nullopt;
  return r;
}

std::optional<tagRecord> decodeTags(std::string_view text) {
  recordReader in(text);
  tagRecord r;
  r.upTo = in.number();
  while (in.ok() && !in.done()) {
    TagSums s;
    s.AccountID = in.number();
    s.Transfer = in.number() != 0;
    s.Negative = in.number();
    s.Positive = in.number();
    s.Count = in.number();
    s.Tag = in.text(in.number());
    r.sums[{s.AccountID, s.Tag, s.Transfer}] = std::move(s);
  }
  if (!in.ok())
    return std::nullopt;
  return r;
}

}  // namespace

// The rows this connection stored through InsertTransaction(s) since it last
// kept the sums, summed as they went in, so that keeping the sums after a
// large import need not read them back. SQLite's hooks watch the table: any
// other change to it, a rollback, or a row skipped as one already stored
// gives the tally up, and the rows are read as before.
struct insertedRows {
  bool started = false;
  bool valid = true;
  int64_t from = 0;  // the rows after this id and before next are summed
  int64_t next = 0;
  int64_t seen = 0;  // rows stored from next on that are not summed yet
  accountRecord accounts;
  tagRecord tags;
  rowPart part;  // reused, so that a row's tag costs no allocation
};

void insertedRowsDeleter::operator()(insertedRows* rows) const {
  delete rows;
}

namespace {

void onRowChange(void* arg, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
  auto& t = *static_cast<insertedRows*>(arg);
  if (!t.valid || std::strcmp(table, "transactions") != 0 || std::strcmp(dbName, "main") != 0)
    return;
  if (op == SQLITE_INSERT) {
    if (!t.started) {
      t.started = true;
      t.from = rowid - 1;
      t.next = rowid;
    }
    if (rowid == t.next + t.seen) {
      ++t.seen;
      return;
    }
  } else if (!t.started) {
    return;  // a change before the first row stored is the records' business
  }
  t.valid = false;
}

void onRollback(void* arg) {
  static_cast<insertedRows*>(arg)->valid = false;
}

template <class Record>
Result<std::optional<Record>> readRecord(DB& db, std::string_view key,
                                         std::optional<Record> (*decode)(std::string_view)) {
  auto text = db.Meta(key);
  if (!text)
    return std::unexpected(text.error());
  if (!*text)
    return std::optional<Record>();
  return decode(**text);
}

Status addRows(DB& db, accountRecord* accounts, tagRecord* tags);
Status addRows(DB& db, accountRecord& r) {
  return addRows(db, &r, nullptr);
}
Status addRows(DB& db, tagRecord& r) {
  return addRows(db, nullptr, &r);
}

// What a reader of a record settles for: the record however far behind the
// rows it is; only one close behind them (else asking the index costs less
// than reading the rows after it); or, without a record, all rows summed.
enum class settle { AnyRecord, CloseRecord, AllRows };

// Counting reads an index for a million rows in about the time it reads
// this many rows of the table.
constexpr int64_t kCloseBehind = 50000;

// The record with the rows stored after it added, read in one snapshot;
// nullopt when there is none to settle for or a sum would leave 64 bits.
template <class Record>
Result<std::optional<Record>> kept(DB& db, std::string_view key,
                                   std::optional<Record> (*decode)(std::string_view), settle with) {
  auto mark = db.Mark();
  if (!mark)
    return std::unexpected(mark.error());
  auto read = readRecord(db, key, decode);
  if (!read)
    return std::unexpected(read.error());
  std::optional<Record> record = std::move(*read);
  if (!record && with == settle::AllRows)
    record = Record{};
  if (record && with == settle::CloseRecord) {
    auto last = db.LastTransactionID();
    if (!last)
      return std::unexpected(last.error());
    if (*last - record->upTo > kCloseBehind)
      record.reset();
  }
  if (record) {
    auto added = addRows(db, *record);
    if (!added)
      return std::unexpected(added.error());
  }
  auto released = mark->Release();
  if (!released)
    return std::unexpected(released.error());
  if (record && !record->fits)
    return std::optional<Record>();
  return record;
}

// Adds the rows stored after each given record to it, in one pass from the
// lower of the two; a record given as nullptr is left out.
Status addRows(DB& db, accountRecord* accounts, tagRecord* tags) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  const int64_t accountsFrom = accounts ? accounts->upTo : kNone;
  const int64_t tagsFrom = tags ? tags->upTo : kNone;
  std::string sql = "SELECT id, account_id, amount_minor";
  if (tags)
    sql += fmt::format(", {}", kMarks);
  // The id is the table's key: only the rows after the record are read.
  sql += "\nFROM transactions WHERE id > ?";
  auto stmt = db.Prepare(sql);
  if (!stmt)
    return std::unexpected(stmt.error());
  stmt->Bind(1, std::min(accountsFrom, tagsFrom));
  int64_t last = 0;
  rowPart row;
  auto read = stmt->Each([&] {
    const int64_t id = stmt->Int(0);
    last = std::max(last, id);
    row.account = stmt->Int(1);
    row.amount = stmt->Int(2);
    if (id > accountsFrom && accounts->fits)
      accounts->fits = add(accounts->sums[row.account], row.amount);
    if (id > tagsFrom && tags->fits) {
      row.readMarks(*stmt, 3);
      tags->fits = add(*tags, row);
    }
  });
  if (!read)
    return read;
  if (accounts)
    accounts->upTo = std::max(accounts->upTo, last);
  if (tags)
    tags->upTo = std::max(tags->upTo, last);
  return {};
}

// The row's part of the tag sums, and its rules' tag into ruleTag if given;
// nullopt when there is no such row. stmt is prepared on first use and kept
// for the next.
Result<std::optional<rowPart>> partOf(DB& db, Stmt& stmt, int64_t id,
                                      std::string* ruleTag = nullptr) {
  if (!stmt.Valid()) {
    auto prepared = db.Prepare(
        fmt::format("SELECT account_id, amount_minor, {} FROM transactions WHERE id = ?", kMarks));
    if (!prepared)
      return std::unexpected(prepared.error());
    stmt = std::move(*prepared);
  }
  stmt.Bind(1, id);
  auto row = stmt.Step();
  std::optional<rowPart> part;
  if (row && *row) {
    part.emplace(rowPart{.account = stmt.Int(0), .amount = stmt.Int(1)});
    part->readMarks(stmt, 2);
    if (ruleTag != nullptr)
      ruleTag->assign(stmt.Text(3));
  }
  stmt.Reset();
  if (!row)
    return std::unexpected(row.error());
  return part;
}

}  // namespace

Result<std::map<int64_t, AccountSums>> DB::AllSums() {
  auto record = kept(*this, meta::kAccountSums, decodeAccounts, settle::AnyRecord);
  if (!record)
    return std::unexpected(record.error());
  if (*record)
    return std::move((*record)->sums);
  // Without a record, or past 64 bits: the index alone, which also words the
  // failure of the first account that overflows.
  auto accounts = Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  std::map<int64_t, AccountSums> sums;
  for (const model::Account& a : *accounts) {
    auto s = Sums(a.ID);
    if (!s)
      return std::unexpected(s.error());
    if (s->Count > 0)
      sums[a.ID] = *s;
  }
  return sums;
}

Result<std::optional<std::vector<TagSums>>> DB::AllTagSums() {
  auto record = kept(*this, meta::kTagSums, decodeTags, settle::AllRows);
  if (!record)
    return std::unexpected(record.error());
  if (!*record)
    return std::optional<std::vector<TagSums>>();
  std::vector<TagSums> out;
  out.reserve((*record)->sums.size());
  for (auto& [key, s] : (*record)->sums)
    out.push_back(std::move(s));
  return out;
}

Result<std::optional<int64_t>> DB::keptCount(const Filter& filter) {
  const bool narrowed = !model::NormalizeDescription(filter.Search).empty() ||
                        !filter.Month.empty() || !filter.From.empty() || !filter.To.empty() ||
                        filter.MaxID || filter.MinID || filter.After || filter.MoneyIn;
  if (narrowed)
    return std::optional<int64_t>();
  std::optional<int64_t> account;
  if (!filter.AccountSlug.empty()) {
    auto stmt = Prepare("SELECT id FROM accounts WHERE slug = ?");
    if (!stmt)
      return std::unexpected(stmt.error());
    stmt->Bind(1, filter.AccountSlug);
    auto row = stmt->Step();
    if (!row)
      return std::unexpected(row.error());
    if (!*row)
      return std::optional<int64_t>(0);
    account = stmt->Int(0);
  }
  int64_t n = 0;
  if (filter.Untagged || filter.Transfers || !filter.Tag.empty() || !filter.Currency.empty()) {
    std::set<int64_t> inCurrency;
    if (!filter.Currency.empty()) {
      auto list = Accounts();
      if (!list)
        return std::unexpected(list.error());
      for (const model::Account& a : *list) {
        if (a.Currency == filter.Currency)
          inCurrency.insert(a.ID);
      }
    }
    auto record = kept(*this, meta::kTagSums, decodeTags, settle::CloseRecord);
    if (!record)
      return std::unexpected(record.error());
    if (!*record)
      return std::optional<int64_t>();
    for (const auto& [key, s] : (*record)->sums) {
      const bool counted = account.value_or(s.AccountID) == s.AccountID &&
                           (!filter.Untagged || s.Tag.empty()) &&
                           (!filter.Transfers || s.Transfer == *filter.Transfers) &&
                           (filter.Tag.empty() || s.Tag == filter.Tag) &&
                           (filter.Currency.empty() || inCurrency.contains(s.AccountID));
      n += counted ? s.Count : 0;
    }
    return std::optional<int64_t>(n);
  }
  auto record = kept(*this, meta::kAccountSums, decodeAccounts, settle::CloseRecord);
  if (!record)
    return std::unexpected(record.error());
  if (!*record)
    return std::optional<int64_t>();
  for (const auto& [id, s] : (*record)->sums)
    n += account.value_or(id) == id ? s.Count : 0;
  return std::optional<int64_t>(n);
}

Result<bool> DB::fewInCurrency(std::string_view currency) {
  // Sorted, a currency's rows cost about a microsecond each, whatever their
  // dates; read in the listing's order, a window costs the other rows passed
  // over, which are all of them when the currency's are the oldest. Up to a
  // twentieth of the rows (50 ms at a million) the sort is the safer bound.
  constexpr int64_t kFewShare = 20;
  auto in = keptCount({.Currency = std::string(currency)});
  if (!in)
    return std::unexpected(in.error());
  auto all = keptCount({});
  if (!all)
    return std::unexpected(all.error());
  return *in && *all && **in * kFewShare <= **all;
}

void DB::watchInserts() {
  if (inserted_)
    return;
  inserted_.reset(new insertedRows);
  sqlite3_update_hook(db_, onRowChange, inserted_.get());
  sqlite3_rollback_hook(db_, onRollback, inserted_.get());
}

void DB::tally(std::span<const model::Transaction> txns) {
  insertedRows& t = *inserted_;
  if (!t.valid)
    return;
  if (t.seen != static_cast<int64_t>(txns.size())) {
    t.valid = false;
    return;
  }
  // What the stored row holds: an insert writes no manual tag or mark.
  for (const model::Transaction& txn : txns) {
    t.accounts.fits = t.accounts.fits && add(t.accounts.sums[txn.AccountID], txn.AmountMinor);
    t.part.account = txn.AccountID;
    t.part.amount = txn.AmountMinor;
    t.part.tag.assign(txn.RuleTag);
    t.part.transfer = txn.RuleTransfer;
    t.tags.fits = t.tags.fits && add(t.tags, t.part);
  }
  t.next += t.seen;
  t.seen = 0;
}

Status DB::RefreshSums() {
  auto mark = Mark();
  if (!mark)
    return FailWrap(mark.error(), "keep sums");
  auto accountText = Meta(meta::kAccountSums);
  if (!accountText)
    return FailWrap(accountText.error(), "keep sums");
  auto tagText = Meta(meta::kTagSums);
  if (!tagText)
    return FailWrap(tagText.error(), "keep sums");
  accountRecord accounts = accountText->has_value()
                               ? decodeAccounts(**accountText).value_or(accountRecord{})
                               : accountRecord{};
  tagRecord tags = tagText->has_value() ? decodeTags(**tagText).value_or(tagRecord{}) : tagRecord{};
  // A record that ends where the tally begins takes the tally, if the tally
  // still ends at the last row.
  const insertedRows* t = nullptr;
  if (inserted_ && inserted_->valid && inserted_->started && inserted_->seen == 0) {
    auto last = LastTransactionID();
    if (!last)
      return FailWrap(last.error(), "keep sums");
    if (*last == inserted_->next - 1)
      t = inserted_.get();
  }
  const bool accountsTallied = t && accounts.upTo == t->from;
  const bool tagsTallied = t && tags.upTo == t->from;
  if (accountsTallied) {
    accounts.fits = accounts.fits && addAll(accounts, t->accounts);
    accounts.upTo = t->next - 1;
  }
  if (tagsTallied) {
    tags.fits = tags.fits && addAll(tags, t->tags);
    tags.upTo = t->next - 1;
  }
  if (!accountsTallied || !tagsTallied) {
    auto added =
        addRows(*this, accountsTallied ? nullptr : &accounts, tagsTallied ? nullptr : &tags);
    if (!added)
      return FailWrap(added.error(), "keep sums");
  }
  // Only what changed is written, so that an index already up to date is
  // left as it is, byte for byte.
  const auto keep = [this](std::string_view key, const std::optional<std::string>& was,
                           const auto& record) -> Status {
    const std::string text = encode(record);
    if (!record.fits || was == text)
      return {};
    return SetMeta(key, text);
  };
  auto keptAccounts = keep(meta::kAccountSums, *accountText, accounts);
  if (!keptAccounts)
    return FailWrap(keptAccounts.error(), "keep sums");
  auto keptTags = keep(meta::kTagSums, *tagText, tags);
  if (!keptTags)
    return FailWrap(keptTags.error(), "keep sums");
  auto released = mark->Release();
  if (!released)
    return FailWrap(released.error(), "keep sums");
  // The records now cover every row: a new tally starts with the next one.
  if (inserted_)
    *inserted_ = insertedRows{};
  return {};
}

// The tag record as read before the first of some writes to rows, with each
// write's row moved from its old group to its new one; the writes' trigger
// drops the record from meta, and writeSums puts it back.
struct matchedSums {
  bool read = false;
  std::optional<tagRecord> record;  // none kept, or one that no longer holds
  std::optional<rowPart> before;    // the row in hand, when the record holds it
  std::string beforeRule;           // its rules' tag
  bool moved = false;
  Stmt part;
};

void matchedSumsDeleter::operator()(matchedSums* sums) const {
  delete sums;
}

namespace {

// Before a write to row id: the record, read at the first, and the row's
// part of it.
Status sumsBefore(DB& db, matchedSums& s, int64_t id) {
  if (!s.read) {
    auto record = readRecord(db, meta::kTagSums, decodeTags);
    if (!record)
      return std::unexpected(record.error());
    s.record = std::move(*record);
    s.read = true;
  }
  s.before.reset();
  // A row after the record is not in it.
  if (!s.record || id > s.record->upTo)
    return {};
  auto part = partOf(db, s.part, id, &s.beforeRule);
  if (!part)
    return std::unexpected(part.error());
  s.before = std::move(*part);
  return {};
}

// After a write that set the manual tag of the row in hand: the row moved
// to the group of that tag (of its rules' tag when it is empty), known
// without reading the row again.
void sumsTagged(matchedSums& s, std::string_view tag) {
  if (!s.record)
    return;
  s.moved = true;
  if (!s.before)
    return;
  rowPart after = *s.before;
  after.tag.assign(tag.empty() ? std::string_view(s.beforeRule) : tag);
  if (!take(*s.record, *s.before) || !add(*s.record, after))
    s.record.reset();
}

// After a write that changed row id: the row moved to its new group.
Status sumsAfter(DB& db, matchedSums& s, int64_t id) {
  if (!s.record)
    return {};
  s.moved = true;
  if (!s.before)
    return {};
  auto after = partOf(db, s.part, id);
  if (!after)
    return std::unexpected(after.error());
  if (!*after || !take(*s.record, *s.before) || !add(*s.record, **after))
    s.record.reset();
  return {};
}

// The record back in meta, when a write dropped it and it still holds.
Status writeSums(DB& db, matchedSums& s) {
  s.part.Finalize();
  if (!s.record || !s.moved)
    return {};
  return db.SetMeta(meta::kTagSums, encode(*s.record));
}

}  // namespace

Status DB::writeOverride(int64_t id, Stmt& update) {
  auto mark = Mark();
  if (!mark)
    return std::unexpected(mark.error());
  matchedSums sums;
  if (auto before = sumsBefore(*this, sums, id); !before)
    return before;
  auto ran = update.Exec();
  if (!ran)
    return ran;
  if (Changes() > 0) {
    if (auto after = sumsAfter(*this, sums, id); !after)
      return after;
  }
  if (auto written = writeSums(*this, sums); !written)
    return written;
  return mark->Release();
}

Result<int64_t> DB::SetManualTags(std::span<const int64_t> ids, std::string_view tag) {
  auto mark = Mark();
  if (!mark)
    return std::unexpected(mark.error());
  auto update = Prepare("UPDATE transactions SET manual_tag = NULLIF(?, '') WHERE id = ?");
  if (!update)
    return std::unexpected(update.error());
  matchedSums sums;
  int64_t changed = 0;
  for (const int64_t id : ids) {
    if (auto before = sumsBefore(*this, sums, id); !before)
      return std::unexpected(before.error());
    update->Bind(1, tag).Bind(2, id);
    if (auto ran = update->Exec(); !ran)
      return std::unexpected(ran.error());
    if (Changes() == 0)
      continue;
    ++changed;
    sumsTagged(sums, tag);
  }
  update->Finalize();
  if (auto written = writeSums(*this, sums); !written)
    return std::unexpected(written.error());
  if (auto released = mark->Release(); !released)
    return std::unexpected(released.error());
  return changed;
}

Result<std::vector<std::string>> DB::Tags() {
  std::set<std::string, std::less<>> tags;
  auto sums = AllTagSums();
  if (!sums)
    return FailWrap(sums.error(), "read tags");
  if (*sums) {
    for (const TagSums& s : **sums) {
      if (!s.Tag.empty())
        tags.insert(s.Tag);
    }
  } else {
    auto stmt = Prepare(
        "SELECT manual_tag FROM transactions WHERE manual_tag <> '' UNION "
        "SELECT rule_tag FROM transactions WHERE rule_tag <> ''");
    if (!stmt)
      return FailWrap(stmt.error(), "read tags");
    auto read = stmt->Each([&] { tags.emplace(stmt->Text(0)); });
    if (!read)
      return FailWrap(read.error(), "read tags");
  }
  return std::vector<std::string>(tags.begin(), tags.end());
}

Status OverrideMatcher::sumsBefore(int64_t id) {
  if (!sums_)
    sums_.reset(new matchedSums);
  return store::sumsBefore(db_, *sums_, id);
}

Status OverrideMatcher::sumsAfter(int64_t id) {
  return store::sumsAfter(db_, *sums_, id);
}

Status OverrideMatcher::writeSums() {
  if (!sums_)
    return {};
  const std::unique_ptr<matchedSums, matchedSumsDeleter> s = std::move(sums_);
  return store::writeSums(db_, *s);
}

}  // namespace orvex::store
