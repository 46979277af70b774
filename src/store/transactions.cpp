// Moving transactions in and out of the index: insertion deduplicated by the
// per-account fingerprint, and the ordered, filtered listing joined with the
// account and the source file. The search runs in memory after SQL has
// narrowed by account, tag state and month.
#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "model/model.h"
#include "store/internal.h"
#include "store/store.h"

namespace orvex::store {

namespace {

using model::Transaction;

// The fields of a row as the store moves them, one entry per field: how the
// listing selects it and reads it back, and how an insert writes it.
enum class Field {
  ID,
  AccountID,
  AccountSlug,
  Currency,
  MinorDigits,
  SourceFileID,
  Fingerprint,
  Date,
  Description,
  AmountMinor,
  SourcePath,
  Counterparty,
  Type,
  BalanceMinor,
  RuleTag,
  ManualTag,
  RuleTransfer,
  ManualTransfer,
  Position,
  Count,
};

struct Column {
  Field field;
  // The listing's expression; empty: not listed.
  std::string_view select;
  // The inserted column, whose value is a parameter; empty: not written by
  // an insert.
  std::string_view insert;
  // Reads the field from result column col (a field that is not listed is
  // reset); reuses the capacity of texts.
  void (*read)(const Stmt& stmt, int col, Transaction& txn);
  // Binds the field to parameter index; set exactly when insert is.
  void (*bind)(Stmt& stmt, int index, const Transaction& txn);
};

template <auto member>
void readText(const Stmt& stmt, int col, Transaction& txn) {
  (txn.*member).assign(stmt.Text(col));
}
template <auto member>
void readInt(const Stmt& stmt, int col, Transaction& txn) {
  txn.*member = static_cast<std::remove_reference_t<decltype(txn.*member)>>(stmt.Int(col));
}
template <auto member>
void readOptionalInt(const Stmt& stmt, int col, Transaction& txn) {
  txn.*member = stmt.IsNull(col) ? std::nullopt : std::optional<int64_t>(stmt.Int(col));
}
template <auto member>
void readFlag(const Stmt& stmt, int col, Transaction& txn) {
  txn.*member = stmt.Int(col) != 0;
}
template <auto member>
void readOptionalFlag(const Stmt& stmt, int col, Transaction& txn) {
  txn.*member = stmt.IsNull(col) ? std::nullopt : std::optional<bool>(stmt.Int(col) != 0);
}
template <auto member>
void clear(const Stmt&, int, Transaction& txn) {
  txn.*member = {};
}
template <auto member>
void bindField(Stmt& stmt, int index, const Transaction& txn) {
  stmt.Bind(index, txn.*member);
}
// An empty text as NULL, which NULLIF(?, '') would make of it.
template <auto member>
void bindNonEmpty(Stmt& stmt, int index, const Transaction& txn) {
  if ((txn.*member).empty()) {
    stmt.BindNull(index);
  } else {
    stmt.Bind(index, txn.*member);
  }
}
template <auto member>
void bindFlag(Stmt& stmt, int index, const Transaction& txn) {
  stmt.Bind(index, int64_t{txn.*member ? 1 : 0});
}

using T = Transaction;

// clang-format off
constexpr Column kColumns[] = {
    {Field::ID,             "t.id",                       "",               readInt<&T::ID>, nullptr},
    {Field::AccountID,      "t.account_id",               "account_id",     readInt<&T::AccountID>, bindField<&T::AccountID>},
    {Field::AccountSlug,    "a.slug",                     "",               readText<&T::AccountSlug>, nullptr},
    {Field::Currency,       "a.currency",                 "",               readText<&T::Currency>, nullptr},
    {Field::MinorDigits,    "a.minor_digits",             "",               readInt<&T::MinorDigits>, nullptr},
    // The listing names the file by its path instead.
    {Field::SourceFileID,   "",                           "source_file_id", clear<&T::SourceFileID>, bindField<&T::SourceFileID>},
    {Field::Fingerprint,    "t.fingerprint",              "fingerprint",    readText<&T::Fingerprint>, bindField<&T::Fingerprint>},
    {Field::Date,           "t.date",                     "date",           readText<&T::Date>, bindField<&T::Date>},
    {Field::Description,    "t.description",              "description",    readText<&T::Description>, bindField<&T::Description>},
    {Field::AmountMinor,    "t.amount_minor",             "amount_minor",   readInt<&T::AmountMinor>, bindField<&T::AmountMinor>},
    {Field::SourcePath,     "COALESCE(s.path, '')",       "",               readText<&T::SourcePath>, nullptr},
    {Field::Counterparty,   "t.counterparty",             "counterparty",   readText<&T::Counterparty>, bindField<&T::Counterparty>},
    {Field::Type,           "t.type",                     "type",           readText<&T::Type>, bindField<&T::Type>},
    {Field::BalanceMinor,   "t.balance_minor",            "balance_minor",  readOptionalInt<&T::BalanceMinor>, bindField<&T::BalanceMinor>},
    {Field::RuleTag,        "COALESCE(t.rule_tag, '')",   "rule_tag",       readText<&T::RuleTag>, bindNonEmpty<&T::RuleTag>},
    {Field::ManualTag,      "COALESCE(t.manual_tag, '')", "",               readText<&T::ManualTag>, nullptr},
    {Field::RuleTransfer,   "t.rule_transfer",            "rule_transfer",  readFlag<&T::RuleTransfer>, bindFlag<&T::RuleTransfer>},
    {Field::ManualTransfer, "t.manual_transfer",          "",               readOptionalFlag<&T::ManualTransfer>, nullptr},
    {Field::Position,       "t.position",                 "position",       readOptionalInt<&T::Position>, bindField<&T::Position>},
};
// clang-format on
constexpr std::size_t kColumnCount = std::size(kColumns);
static_assert(kColumnCount == static_cast<std::size_t>(Field::Count));
static_assert(
    [] {
      for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (kColumns[i].field != static_cast<Field>(i))
          return false;
      }
      return true;
    }(),
    "kColumns is ordered by Field");

// The result column of a listed field: the listed fields before it.
constexpr int selected(Field field) {
  int col = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(field); ++i)
    col += kColumns[i].select.empty() ? 0 : 1;
  return col;
}

constexpr int kDescriptionCol = selected(Field::Description);

// The parameters one row binds.
constexpr int kInsertColumns = [] {
  int n = 0;
  for (const Column& c : kColumns)
    n += c.insert.empty() ? 0 : 1;
  return n;
}();

// The listing's select list: every listed field.
const std::string& selectList() {
  static const std::string kList = [] {
    std::string out;
    for (const Column& c : kColumns) {
      if (c.select.empty())
        continue;
      out += out.empty() ? "" : ", ";
      out += c.select;
    }
    return out;
  }();
  return kList;
}

constexpr std::string_view kFrom =
    "\nFROM transactions t\n"
    "JOIN accounts a ON a.id = t.account_id\n"
    "LEFT JOIN source_files s ON s.id = t.source_file_id\n"
    "WHERE 1 = 1";
constexpr std::string_view kBareFrom = "\nFROM transactions t\nWHERE 1 = 1";

// A key condition in the listing's order: rows past the key (or from it).
std::string_view keyCondition(const Filter& filter) {
  if (filter.OldestFirst)
    return filter.AfterInclusive ? " AND (t.date, t.id) >= (?, ?)" : " AND (t.date, t.id) > (?, ?)";
  return filter.AfterInclusive ? " AND (t.date, t.id) <= (?, ?)" : " AND (t.date, t.id) < (?, ?)";
}

// The insert of n rows, each bound by bindRow.
std::string insertSQL(std::size_t n) {
  std::string names;
  std::string values;
  for (const Column& c : kColumns) {
    if (c.insert.empty())
      continue;
    names += names.empty() ? "" : ", ";
    names += c.insert;
    values += values.empty() ? "(?" : ", ?";
  }
  values += ")";
  // A row already stored is left as it is either way. A many-row statement
  // that could stop halfway on a conflict (the upsert's clause) or on a
  // foreign key keeps a statement journal, a copy of every page it touches;
  // OR IGNORE, with the keys unchecked (DB::UncheckedForeignKeys), needs
  // none. What else IGNORE passes over, a NULL in a NOT NULL column, no
  // bound value is.
  std::string sql = n == 1 ? "INSERT" : "INSERT OR IGNORE";
  sql += " INTO transactions (" + names + ")\nVALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    sql += i == 0 ? "" : ",\n       ";
    sql += values;
  }
  if (n == 1)
    sql += "\nON CONFLICT(account_id, fingerprint) DO NOTHING";
  return sql;
}

// Unrolled over the table, so that every call is a direct one.
template <std::size_t i>
void readAt(const Stmt& stmt, Transaction& txn) {
  constexpr Column kC = kColumns[i];
  constexpr int kCol = selected(kC.field);
  kC.read(stmt, kCol, txn);
}
template <std::size_t i>
void bindAt(Stmt& stmt, int& index, const Transaction& txn) {
  constexpr Column kC = kColumns[i];
  if constexpr (!kC.insert.empty())
    kC.bind(stmt, ++index, txn);
}
template <std::size_t... i>
void readFields(const Stmt& stmt, Transaction& txn, std::index_sequence<i...>) {
  (readAt<i>(stmt, txn), ...);
}
template <std::size_t... i>
void bindFields(Stmt& stmt, int base, const Transaction& txn, std::index_sequence<i...>) {
  (bindAt<i>(stmt, base, txn), ...);
}

// Fills txn from the current row of the listing.
void readRow(const Stmt& stmt, Transaction& txn) {
  readFields(stmt, txn, std::make_index_sequence<kColumnCount>());
}

// Binds the kInsertColumns values of one row after the first `base` parameters.
void bindRow(Stmt& stmt, int base, const Transaction& txn) {
  bindFields(stmt, base, txn, std::make_index_sequence<kColumnCount>());
}

}  // namespace

Result<bool> DB::InsertTransaction(const model::Transaction& txn) {
  if (!insert_.Valid()) {
    auto stmt = Prepare(insertSQL(1));
    if (!stmt)
      return FailWrap(stmt.error(), "insert transaction");
    insert_ = std::move(*stmt);
  }
  bindRow(insert_, 0, txn);
  watchInserts();
  auto ran = insert_.Exec();
  if (!ran)
    return FailWrap(ran.error(), "insert transaction");
  tally(std::span(&txn, 1));
  return Changes() > 0;
}

Result<int64_t> DB::InsertTransactions(std::span<const model::Transaction> txns) {
  int64_t added = 0;
  while (txns.size() >= kInsertChunk) {
    if (!insertChunk_.Valid()) {
      auto stmt = Prepare(insertSQL(kInsertChunk));
      if (!stmt)
        return FailWrap(stmt.error(), "insert transaction");
      insertChunk_ = std::move(*stmt);
    }
    for (std::size_t i = 0; i < kInsertChunk; ++i)
      bindRow(insertChunk_, static_cast<int>(i) * kInsertColumns, txns[i]);
    watchInserts();
    auto ran = insertChunk_.Exec();
    if (!ran)
      return FailWrap(ran.error(), "insert transaction");
    tally(txns.first(kInsertChunk));
    added += Changes();
    txns = txns.subspan(kInsertChunk);
  }
  for (const auto& txn : txns) {
    auto one = InsertTransaction(txn);
    if (!one)
      return std::unexpected(one.error());
    added += *one ? 1 : 0;
  }
  return added;
}

Result<Stmt> DB::listing(const Filter& filter, std::string_view columns) {
  const bool search = !model::NormalizeDescription(filter.Search).empty();
  // Columns of the transactions alone need no join and no order, so that a
  // count reads no more than an index where it can.
  const bool ordered = columns.empty();
  // The search runs on the rows SQL returns, so it alone counts them then.
  const bool window = !search && (filter.Limit > 0 || filter.Skip > 0);
  // OFFSET still joins every row it passes over, each a read of the table;
  // the listing starts instead from the row that the same conditions over
  // the index alone reach there.
  const bool skipByKey = ordered && window && filter.Skip > 0;
  // Left to itself SQLite finds a currency's rows by their accounts' index
  // and sorts them all (a quarter of a second for a million); the listing
  // reads them in its order instead, each tested, unless they are few.
  std::string_view currency = " AND t.account_id IN (SELECT id FROM accounts WHERE currency = ?)";
  if (ordered && !filter.Currency.empty()) {
    auto few = fewInCurrency(filter.Currency);
    if (!few)
      return FailWrap(few.error(), "query transactions");
    if (!*few)
      currency = " AND +t.account_id IN (SELECT id FROM accounts WHERE currency = ?)";
  }
  // The account as the joined listing, a count and the row to start from
  // each read it best (IN over the slug's one id makes SQLite sort them all).
  auto conditions = [&filter, currency](std::string& sql, std::string_view account) {
    if (!filter.AccountSlug.empty())
      sql += account;
    if (filter.Untagged) {
      sql += " AND ";
      sql += kUntagged;
    }
    if (!filter.Tag.empty())
      sql += " AND COALESCE(NULLIF(t.manual_tag, ''), NULLIF(t.rule_tag, '')) = ?";
    if (!filter.Currency.empty())
      sql += currency;
    // The marked rows as their partial index states them, so that it serves.
    if (filter.Transfers) {
      sql += " AND ";
      sql += *filter.Transfers ? kMarked : "COALESCE(t.manual_transfer, t.rule_transfer) = 0";
    }
    if (filter.MoneyIn)
      sql += *filter.MoneyIn ? " AND t.amount_minor >= 0" : " AND t.amount_minor < 0";
    if (!filter.Month.empty())
      sql += " AND substr(t.date, 1, 7) = ?";
    if (!filter.From.empty())
      sql += " AND t.date >= ?";
    if (!filter.To.empty())
      sql += " AND t.date <= ?";
    if (filter.MaxID)
      sql += " AND t.id <= ?";
    if (filter.MinID)
      sql += " AND t.id > ?";
    if (filter.After)
      sql += keyCondition(filter);
  };
  const std::string_view order =
      filter.OldestFirst ? " ORDER BY t.date, t.id" : " ORDER BY t.date DESC, t.id DESC";
  std::string sql = "SELECT ";
  sql += ordered ? std::string_view(selectList()) : columns;
  sql += ordered ? kFrom : kBareFrom;
  conditions(sql, ordered ? " AND a.slug = ?"
                          : " AND t.account_id IN (SELECT id FROM accounts WHERE slug = ?)");
  if (skipByKey) {
    sql += filter.OldestFirst ? " AND (t.date, t.id) >= (SELECT t.date, t.id"
                              : " AND (t.date, t.id) <= (SELECT t.date, t.id";
    sql += kBareFrom;
    conditions(sql, " AND t.account_id = (SELECT id FROM accounts WHERE slug = ?)");
    sql += order;
    sql += " LIMIT 1 OFFSET ?)";
  }
  if (ordered)
    sql += order;
  if (window)
    sql += skipByKey ? " LIMIT ?" : " LIMIT ? OFFSET ?";

  auto stmt = Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  int param = 0;
  auto bindConditions = [&] {
    if (!filter.AccountSlug.empty())
      stmt->Bind(++param, filter.AccountSlug);
    if (!filter.Tag.empty())
      stmt->Bind(++param, filter.Tag);
    if (!filter.Currency.empty())
      stmt->Bind(++param, filter.Currency);
    if (!filter.Month.empty())
      stmt->Bind(++param, filter.Month);
    if (!filter.From.empty())
      stmt->Bind(++param, filter.From);
    if (!filter.To.empty())
      stmt->Bind(++param, filter.To);
    if (filter.MaxID)
      stmt->Bind(++param, *filter.MaxID);
    if (filter.MinID)
      stmt->Bind(++param, *filter.MinID);
    if (filter.After) {
      stmt->Bind(++param, filter.After->Date);
      stmt->Bind(++param, filter.After->ID);
    }
  };
  bindConditions();
  if (skipByKey) {
    bindConditions();
    stmt->Bind(++param, filter.Skip);
  }
  if (window) {
    stmt->Bind(++param, filter.Limit > 0 ? filter.Limit : int64_t{-1});
    if (!skipByKey)
      stmt->Bind(++param, filter.Skip);
  }
  return stmt;
}

Status DB::eachTransaction(const Filter& filter, void* ctx,
                           bool (*fn)(void*, const model::Transaction&)) {
  auto stmt = listing(filter, "");
  if (!stmt)
    return std::unexpected(stmt.error());
  model::DescriptionSearch search(filter.Search);
  const bool searching = !search.Needle().empty();
  model::Transaction txn;
  int64_t taken = 0;
  int64_t skip = searching ? filter.Skip : 0;
  return stmt->Each([&] {
    if (searching) {
      // Test before filling the record, so dropped rows cost no copies.
      if (!search.Matches(stmt->Text(kDescriptionCol)))
        return true;
      if (skip > 0) {
        --skip;
        return true;
      }
    }
    readRow(*stmt, txn);
    if (!fn(ctx, txn))
      return false;
    return filter.Limit <= 0 || ++taken < filter.Limit;
  });
}

namespace {

// Reads the fields of every row up to upToID (every row when absent), in
// the order the rows were stored, which reads the table straight through.
Status eachInput(DB& db, std::span<const Field> fields, std::optional<int64_t> upToID, void* ctx,
                 bool (*fn)(void*, const model::Transaction&)) {
  std::string sql = "SELECT ";
  for (const Field f : fields) {
    sql += f == fields[0] ? "" : ", ";
    sql += kColumns[static_cast<std::size_t>(f)].select;
  }
  sql += "\nFROM transactions t\nJOIN accounts a ON a.id = t.account_id";
  if (upToID)
    sql += "\nWHERE t.id <= ?";
  sql += "\nORDER BY t.id";
  auto stmt = db.Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  if (upToID)
    stmt->Bind(1, *upToID);
  model::Transaction txn;
  return stmt->Each([&] {
    for (std::size_t i = 0; i < fields.size(); ++i)
      kColumns[static_cast<std::size_t>(fields[i])].read(*stmt, static_cast<int>(i), txn);
    return fn(ctx, txn);
  });
}

}  // namespace

Status DB::eachRuleInput(std::optional<int64_t> upToID, void* ctx,
                         bool (*fn)(void*, const model::Transaction&)) {
  // The listing's expressions and readers for these fields alone, without
  // the join of the file: seven of the listing's seventeen columns.
  static constexpr Field kInputs[] = {Field::ID,           Field::AccountSlug, Field::Description,
                                      Field::Counterparty, Field::Type,        Field::RuleTag,
                                      Field::RuleTransfer};
  return eachInput(*this, kInputs, upToID, ctx, fn);
}

Status DB::eachTagInput(void* ctx, bool (*fn)(void*, const model::Transaction&)) {
  static constexpr Field kInputs[] = {Field::ID,           Field::AccountSlug, Field::Description,
                                      Field::Counterparty, Field::Type,        Field::RuleTag,
                                      Field::RuleTransfer, Field::ManualTag};
  return eachInput(*this, kInputs, std::nullopt, ctx, fn);
}

namespace {

// ID, AccountID, Date and AmountMinor of the rows of transactions t; of the
// marked rows also their texts, which their partial index holds as well.
constexpr Field kAmountInputs[] = {Field::ID, Field::AccountID, Field::Date, Field::AmountMinor};
constexpr Field kMarkedInputs[] = {Field::ID,          Field::AccountID,   Field::Date,
                                   Field::AmountMinor, Field::Description, Field::Counterparty};

std::string selectOf(std::span<const Field> fields) {
  std::string sql = "SELECT ";
  for (const Field f : fields) {
    sql += f == fields[0] ? "" : ", ";
    sql += kColumns[static_cast<std::size_t>(f)].select;
  }
  return sql + "\nFROM transactions t";
}

Status eachRowOf(Stmt& stmt, std::span<const Field> fields, void* ctx,
                 bool (*fn)(void*, const model::Transaction&)) {
  model::Transaction txn;
  return stmt.Each([&] {
    for (std::size_t i = 0; i < fields.size(); ++i)
      kColumns[static_cast<std::size_t>(fields[i])].read(stmt, static_cast<int>(i), txn);
    return fn(ctx, txn);
  });
}

}  // namespace

Status DB::eachAmount(std::span<const int64_t> amounts, void* ctx,
                      bool (*fn)(void*, const model::Transaction&)) {
  // idx_txn_account_date holds all four: a pass over it reads a tenth of
  // the pages of the table, and SQLite tests the amounts itself, which
  // costs a third of handing every row over.
  std::string list = "[";
  for (const int64_t a : amounts)
    list += fmt::format("{}{}", list.size() > 1 ? "," : "", a);
  list += "]";
  auto stmt = Prepare(selectOf(kAmountInputs) +
                      " WHERE t.amount_minor IN (SELECT value FROM json_each(?))");
  if (stmt)
    stmt->Bind(1, list);
  else
    stmt = Prepare(selectOf(kAmountInputs));
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  return eachRowOf(*stmt, kAmountInputs, ctx, fn);
}

Status DB::eachSumInput(std::string_view to, void* ctx,
                        bool (*fn)(void*, const model::Transaction&)) {
  // Without the texts and the statement's path: half the listing's reading.
  static constexpr Field kInputs[] = {
      Field::ID,          Field::AccountID, Field::AccountSlug,  Field::Currency,
      Field::MinorDigits, Field::Date,      Field::AmountMinor,  Field::BalanceMinor,
      Field::RuleTag,     Field::ManualTag, Field::RuleTransfer, Field::ManualTransfer};
  std::string sql = selectOf(kInputs) + "\nJOIN accounts a ON a.id = t.account_id";
  if (!to.empty())
    sql += "\nWHERE t.date <= ?";
  sql += "\nORDER BY t.date, t.id";
  auto stmt = Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  if (!to.empty())
    stmt->Bind(1, to);
  return eachRowOf(*stmt, kInputs, ctx, fn);
}

Status DB::eachMarkedRow(void* ctx, bool (*fn)(void*, const model::Transaction&)) {
  // The index's own order.
  auto stmt =
      Prepare(selectOf(kMarkedInputs) + fmt::format(" WHERE {} ORDER BY t.date, t.id", kMarked));
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  return eachRowOf(*stmt, kMarkedInputs, ctx, fn);
}

Status DB::eachSumInputByID(std::span<const int64_t> ids, std::string_view from,
                            std::string_view to, void* ctx,
                            bool (*fn)(void*, const model::Transaction&)) {
  static constexpr Field kInputs[] = {Field::ID,           Field::AccountID,     Field::Date,
                                      Field::AmountMinor,  Field::RuleTag,       Field::ManualTag,
                                      Field::RuleTransfer, Field::ManualTransfer};
  std::string sql = "SELECT ";
  for (const Field f : kInputs) {
    sql += f == kInputs[0] ? "" : ", ";
    sql += kColumns[static_cast<std::size_t>(f)].select;
  }
  sql += "\nFROM transactions t\nWHERE t.id = ?";
  sql += from.empty() ? "" : " AND t.date >= ?";
  sql += to.empty() ? "" : " AND t.date <= ?";
  auto stmt = Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  // One snapshot, and one lock for every row rather than one each.
  std::optional<Tx> tx;
  if (!InTransaction()) {
    auto begun = Begin();
    if (!begun)
      return FailWrap(begun.error(), "query transactions");
    tx.emplace(std::move(*begun));
  }
  // The accounts' currencies by id, rather than a join for every row (a
  // fifth of the reading).
  auto accounts = Accounts();
  if (!accounts)
    return FailWrap(accounts.error(), "query transactions");
  std::unordered_map<int64_t, const model::Account*> byID;
  for (const model::Account& a : *accounts)
    byID.emplace(a.ID, &a);
  model::Transaction txn;
  for (const int64_t id : ids) {
    int param = 0;
    stmt->Bind(++param, id);
    if (!from.empty())
      stmt->Bind(++param, from);
    if (!to.empty())
      stmt->Bind(++param, to);
    bool more = true;
    auto read = stmt->Each([&] {
      for (std::size_t i = 0; i < std::size(kInputs); ++i)
        kColumns[static_cast<std::size_t>(kInputs[i])].read(*stmt, static_cast<int>(i), txn);
      // Left out without its account, as the listing's join leaves it out.
      const auto account = byID.find(txn.AccountID);
      if (account == byID.end())
        return true;
      txn.Currency.assign(account->second->Currency);
      txn.MinorDigits = account->second->MinorDigits;
      more = fn(ctx, txn);
      return more;
    });
    stmt->Reset();
    if (!read)
      return FailWrap(read.error(), "query transactions");
    if (!more)
      break;
  }
  return {};
}

Result<int64_t> DB::CountTransactions(const Filter& filter) {
  auto kept = keptCount(filter);
  if (!kept)
    return FailWrap(kept.error(), "query transactions");
  if (*kept) {
    const int64_t n = std::max<int64_t>(**kept - filter.Skip, 0);
    return filter.Limit > 0 ? std::min(n, filter.Limit) : n;
  }
  model::DescriptionSearch search(filter.Search);
  const bool searching = !search.Needle().empty();
  Filter all = filter;
  all.Limit = 0;
  all.Skip = 0;
  auto stmt = listing(all, searching ? "t.description" : "COUNT(*)");
  if (!stmt)
    return std::unexpected(stmt.error());
  int64_t n = 0;
  auto read = stmt->Each([&] {
    if (!searching) {
      n = stmt->Int(0);
      return;
    }
    n += search.Matches(stmt->Text(0)) ? 1 : 0;
  });
  if (!read)
    return std::unexpected(read.error());
  n = std::max<int64_t>(n - filter.Skip, 0);
  return filter.Limit > 0 ? std::min(n, filter.Limit) : n;
}

Result<std::vector<model::Transaction>> DB::Transactions(const Filter& filter) {
  std::vector<model::Transaction> txns;
  auto read = EachTransaction(filter, [&txns](const model::Transaction& txn) {
    txns.push_back(txn);
    return true;
  });
  if (!read)
    return std::unexpected(read.error());
  return txns;
}

Result<std::vector<int64_t>> DB::TransactionIDs(const Filter& filter) {
  Filter all = filter;
  all.Limit = 0;
  all.Skip = 0;
  all.After.reset();
  auto stmt = listing(all, "t.id, t.date, t.description");
  if (!stmt)
    return std::unexpected(stmt.error());
  model::DescriptionSearch search(filter.Search);
  // Dates are few beside rows: a row found keeps the number of its date, and
  // the numbers are put in the dates' order after the pass. The map views
  // the dates, which a deque keeps in place.
  std::deque<std::string> dates;
  std::unordered_map<std::string_view, uint32_t> numbers;
  std::vector<std::pair<uint32_t, int64_t>> found;
  auto read = stmt->Each([&] {
    if (!search.Matches(stmt->Text(2)))
      return;
    const std::string_view date = stmt->Text(1);
    auto it = numbers.find(date);
    if (it == numbers.end()) {
      const auto number = static_cast<uint32_t>(dates.size());
      it = numbers.emplace(dates.emplace_back(date), number).first;
    }
    found.emplace_back(it->second, stmt->Int(0));
  });
  if (!read)
    return std::unexpected(read.error());
  std::vector<uint32_t> byDate(dates.size());
  std::iota(byDate.begin(), byDate.end(), 0);
  std::sort(byDate.begin(), byDate.end(),
            [&dates](uint32_t a, uint32_t b) { return dates[a] < dates[b]; });
  std::vector<uint32_t> rank(dates.size());
  for (uint32_t i = 0; i < byDate.size(); ++i)
    rank[byDate[i]] = i;
  for (auto& [date, id] : found)
    date = rank[date];
  // Newest first: the later date, then the higher id.
  std::sort(found.begin(), found.end(), std::greater<>());
  if (filter.OldestFirst)
    std::reverse(found.begin(), found.end());
  std::vector<int64_t> ids;
  ids.reserve(found.size());
  for (const auto& [date, id] : found)
    ids.push_back(id);
  return ids;
}

Result<std::vector<model::Transaction>> DB::TransactionsByID(std::span<const int64_t> ids) {
  std::vector<model::Transaction> txns;
  if (ids.empty())
    return txns;
  std::string sql = "SELECT " + selectList();
  sql += kFrom;
  sql += " AND t.id = ?";
  auto stmt = Prepare(sql);
  if (!stmt)
    return FailWrap(stmt.error(), "query transactions");
  txns.reserve(ids.size());
  for (const int64_t id : ids) {
    stmt->Bind(1, id);
    auto read = stmt->Each([&] { readRow(*stmt, txns.emplace_back()); });
    stmt->Reset();
    if (!read)
      return std::unexpected(read.error());
  }
  return txns;
}

Result<int64_t> DB::LastTransactionID() {
  auto stmt = Prepare("SELECT COALESCE(MAX(id), 0) FROM transactions");
  if (!stmt)
    return FailWrap(stmt.error(), "read last transaction id");
  auto row = stmt->Step();
  if (!row)
    return FailWrap(row.error(), "read last transaction id");
  return *row ? stmt->Int(0) : 0;
}

}  // namespace orvex::store
