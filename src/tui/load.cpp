// The browser's views and how their tables are filled: the accounts straight
// from the index, the transactions as a window of the filter's rows read by
// their keys, the report from the index's kept sums or else streamed from
// all of the filter's rows. Nothing holds every transaction, so a million of
// them cost what a screenful does.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "model/listing.h"
#include "report/report.h"
#include "transfers/transfers.h"
#include "tui/cellwidth.h"
#include "tui/internal.h"
#include "tui/tui.h"

namespace orvex::tui {

namespace {

constexpr int kTableHeight = 15;
constexpr int kInputLimit = 64;
// Of the 256-colour palette.
constexpr int kBrightWhite = 15;
constexpr int kMediumBlue = 62;

Table newTable(std::vector<Column> columns) {
  TableStyles styles;
  styles.Header = padded().Bold();
  styles.Cell = padded();
  styles.Selected = Style().Bold().Foreground(kBrightWhite).Background(kMediumBlue);
  Table t;
  t.SetColumns(std::move(columns));
  t.Focus();
  t.SetHeight(kTableHeight);
  t.SetStyles(styles);
  return t;
}

// The width of the accounts' count column.
constexpr int kCountWidth = 6;

// Name, balance, currency and count of every account, transfers included,
// whatever the filter, and the balance its statements state last with its
// day, marked "!" where the rows up to that day sum to another figure.
Result<std::vector<Row>> accountRows(const Model& m) {
  auto list = m.DB->Accounts();
  if (!list)
    return std::unexpected(list.error());
  auto sums = m.DB->AllSums();
  if (!sums)
    return std::unexpected(sums.error());
  auto statements = m.DB->Statements();
  if (!statements)
    return std::unexpected(statements.error());
  const auto stated = model::LastStatedBalances(*statements);
  std::vector<Row> rows;
  rows.reserve(list->size());
  for (const model::Account& a : *list) {
    const store::AccountSums s = (*sums)[a.ID];  // none: no rows
    std::string bank, on;
    if (auto it = stated.find(a.ID); it != stated.end()) {
      auto after = m.DB->SumAfter(a.ID, it->second.Date);
      if (!after)
        return std::unexpected(after.error());
      const bool differs = it->second.Amount != s.Balance - *after;
      bank = model::FormatMinor(it->second.Amount, a.MinorDigits) + (differs ? " !" : "");
      on = it->second.Date;
    }
    rows.push_back({a.Name, model::FormatMinor(s.Balance, a.MinorDigits), a.Currency,
                    compactCount(s.Count, kCountWidth), std::move(bank), std::move(on)});
  }
  return rows;
}

// The widest the tag column grows; a longer manual tag is cut before its
// star, which stays in view.
constexpr int kTagFit = 24;
constexpr int kAccountFit = 14;

std::string tagCell(const model::Transaction& t) {
  if (t.ManualTag.empty())
    return t.RuleTag;
  if (StringWidth(t.ManualTag) + 1 <= kTagFit)
    return t.ManualTag + "*";
  return Fit(t.ManualTag, kTagFit - 1) + "*";
}

// The listed fields the browser shows, in their order.
std::vector<const model::ListedField*> browserFields() {
  std::vector<const model::ListedField*> fields;
  for (const model::ListedField& f : model::kListedFields) {
    if (f.BrowserWidth > 0)
      fields.push_back(&f);
  }
  return fields;
}

std::vector<Column> txnColumns() {
  std::vector<Column> columns;
  for (const model::ListedField* f : browserFields())
    columns.push_back({std::string(f->BrowserTitle), f->BrowserWidth});
  return columns;
}

// A manual tag is marked with a star; a tag only the rules gave is not; a
// tag that no rule gives but a learned one would is faint.
Result<std::vector<Row>> txnRows(const Model& m) {
  static const std::vector<const model::ListedField*> kFields = browserFields();
  std::vector<Row> rows;
  rows.reserve(m.Txns.size());
  std::string scratch;
  for (const model::Transaction& t : m.Txns) {
    Row& row = rows.emplace_back();
    row.reserve(kFields.size());
    for (const model::ListedField* f : kFields) {
      row.emplace_back(f->Text(t, scratch));
      if (f->Which != model::Listed::Tag)
        continue;
      if (!t.ManualTag.empty()) {
        row.back() = tagCell(t);
      } else if (t.Tag().empty()) {
        if (const config::Rule* proposed = proposedRule(m, t)) {
          row.back() = proposed->Tag;
          row.Faint |= uint64_t{1} << (row.size() - 1);
        }
      }
    }
  }
  return rows;
}

using TagRows = std::vector<report::TagTotal>;

Result<std::optional<TagRows>> keptTagRows(const Model& m) {
  if (m.Report.U != report::Unit::All || !model::NormalizeDescription(m.Filter.Search).empty())
    return std::optional<TagRows>();
  return KeptTagRows(*m.DB, m.Filter.AccountSlug, m.OnlyUntagged);
}

// The report's tag rows from the filter's rows of its period. A search's
// rows are read by their ids, which the listing holds, when they are few: a
// row read by its id costs about what three rows of a pass over every row
// cost, which also reads each description again.
Result<TagRows> streamedTagRows(const Model& m) {
  const report::Period period = report::PeriodOf(m.Report, m.Today);
  report::Grouper groups;
  Status added;
  const auto add = [&groups, &added](const model::Transaction& t) {
    added = groups.Add(t);
    return static_cast<bool>(added);
  };
  bool byID = false;
  if (m.Found) {
    auto last = m.DB->LastTransactionID();
    if (!last)
      return std::unexpected(last.error());
    byID = static_cast<int64_t>(m.Found->size()) * 3 <= *last;
  }
  Status read;
  if (byID) {
    read = m.DB->EachSumInputByID(*m.Found, period.From, period.To, add);
  } else {
    store::Filter query = baseQuery(m);
    query.From = period.From;
    query.To = period.To;
    read = m.DB->EachTransaction(query, add);
  }
  if (!read)
    return std::unexpected(read.error());
  if (!added)
    return std::unexpected(added.error());
  return groups.Rows();
}

// The tag rows of the report's period, then one TOTAL row per currency;
// transfers are left out.
Result<std::vector<Row>> reportRows(const Model& m) {
  auto kept = keptTagRows(m);
  if (!kept)
    return std::unexpected(kept.error());
  auto read = *kept ? Result<TagRows>(std::move(**kept)) : streamedTagRows(m);
  if (!read)
    return std::unexpected(read.error());
  const TagRows& tags = *read;
  auto totals = report::Totals(tags);
  if (!totals)
    return std::unexpected(totals.error());
  std::vector<Row> rows;
  rows.reserve(tags.size() + totals->size());
  for (const report::TagTotal& t : tags) {
    rows.push_back({t.Tag, t.Currency, model::FormatMinor(t.Out, t.Digits),
                    model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits),
                    fmt::format("{}", t.Count)});
  }
  for (const report::CurrencyTotal& t : *totals) {
    rows.push_back({"TOTAL", t.Currency, model::FormatMinor(t.Out, t.Digits),
                    model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits), ""});
  }
  return rows;
}

// The marked transfers of the report's account and period without another
// side. The transfer window is read from the files each time, as the rules
// are by r.
Result<int64_t> unpairedTransfers(const Model& m) {
  auto rules = config::LoadRules(m.Root);
  if (!rules)
    return std::unexpected(rules.error());
  auto days = config::TransferDays(rules->TransferDays);
  if (!days)
    return std::unexpected(days.error());
  auto pairing = transfers::Load(*m.DB, transfers::NamesOf(m.Accounts), {.Days = *days});
  if (!pairing)
    return std::unexpected(pairing.error());
  const report::Period period = report::PeriodOf(m.Report, m.Today);
  return std::ranges::count_if(pairing->Rows, [&](const transfers::Row& r) {
    const model::Transaction& t = r.Txn;
    return r.Status == transfers::State::Unpaired &&
           (m.Filter.AccountSlug.empty() || t.AccountSlug == m.Filter.AccountSlug) &&
           (period.From.empty() || t.Date >= period.From) &&
           (period.To.empty() || t.Date <= period.To);
  });
}

// Fills the tables of the views whose rows come from source; those over the
// whole filter only become stale.
Status fill(Model& m, Source source) {
  for (const ViewDef& v : kViews) {
    if (v.From != source)
      continue;
    if (source == Source::Filter) {
      m.Stale[static_cast<std::size_t>(v.Kind)] = true;
      continue;
    }
    auto rows = v.Rows(m);
    if (!rows)
      return std::unexpected(rows.error());
    Table& table = m.Tables[static_cast<std::size_t>(v.Kind)];
    if (source == Source::Window) {
      table.SetWindow(table.Total(), table.First(), std::move(*rows));
    } else {
      table.SetRows(std::move(*rows));
    }
  }
  return {};
}

// Where a read of the listing starts: a key (or the list's end when none),
// the direction, and the index in the list of the first row it returns.
struct anchor {
  std::optional<store::ListingKey> key;
  bool inclusive = false;
  bool backward = false;
  int index = 0;  // forward: the first row read; backward: one past it
};

store::ListingKey keyOf(const model::Transaction& t) {
  return {t.Date, t.ID};
}

// Rows [first, first + count) of the query, read from whichever anchor
// passes over the fewest rows: the two ends of the list and, when held is
// set, the first and last rows held (the window before the move).
Result<std::vector<model::Transaction>> readWindow(Model& m, store::Filter query, int total,
                                                   int first, int count, bool held) {
  std::vector<anchor> anchors = {{.index = 0}, {.backward = true, .index = total}};
  if (held && !m.Txns.empty()) {
    const int from = m.TableOf(ViewKind::Txns).First();
    const int to = from + static_cast<int>(m.Txns.size());
    const store::ListingKey front = keyOf(m.Txns.front());
    const store::ListingKey back = keyOf(m.Txns.back());
    anchors.push_back({front, true, false, from});
    anchors.push_back({back, false, false, to});
    anchors.push_back({front, false, true, from});
    anchors.push_back({back, true, true, to});
  }
  const anchor* best = nullptr;
  int bestSkip = 0;
  for (const anchor& a : anchors) {
    const int skip = a.backward ? a.index - (first + count) : first - a.index;
    if (skip >= 0 && (best == nullptr || skip < bestSkip)) {
      best = &a;
      bestSkip = skip;
    }
  }
  query.After = best->key;
  query.AfterInclusive = best->inclusive;
  query.OldestFirst = best->backward;
  query.Skip = bestSkip;
  query.Limit = count;
  auto rows = m.DB->Transactions(query);
  if (!rows)
    return std::unexpected(rows.error());
  if (best->backward)
    std::reverse(rows->begin(), rows->end());
  return rows;
}

// Rows [first, first + count) of a search's rows, by their ids.
Result<std::vector<model::Transaction>> readFound(Model& m, const std::vector<int64_t>& found,
                                                  int first, int count) {
  const auto from = static_cast<std::size_t>(std::clamp(first, 0, static_cast<int>(found.size())));
  const auto n = std::min(static_cast<std::size_t>(std::max(count, 0)), found.size() - from);
  return m.DB->TransactionsByID(std::span(found).subspan(from, n));
}

// A search must read every description: it finds all its rows at once, so
// that counting and moving through them read no description again.
bool searching(const Model& m) {
  return !model::NormalizeDescription(m.Filter.Search).empty();
}

// A search's rows, in the listing's order: from the corpus when it holds
// the filter, else from a pass over the index. A corpus that fails is left
// for this search only; the pass says what is wrong with the index.
Result<std::vector<int64_t>> foundIDs(Model& m, const store::Filter& query) {
  if (auto found = m.Corpus.Find(*m.DB, query); found && *found)
    return std::move(**found);
  return m.DB->TransactionIDs(query);
}

// The rows the table's window shows from its offset.
int windowRows(const Table& t) {
  return std::max(std::min(t.VisibleRows(), t.Total() - t.Offset()), 0);
}

}  // namespace

std::string compactCount(int64_t n, int width) {
  std::string text = fmt::format("{}", n);
  if (static_cast<int>(text.size()) <= width || n < 1000)
    return text;
  // Cut, not rounded, so that a count never reads larger than it is.
  constexpr std::string_view kUnits = "kMGTPE";
  int64_t scale = 1000;
  std::size_t unit = 0;
  while (unit + 1 < kUnits.size() && n / scale >= 1000) {
    scale *= 1000;
    ++unit;
  }
  const int64_t whole = n / scale;
  const int64_t tenth = n % scale / (scale / 10);
  text = fmt::format("{}.{}{}", whole, tenth, kUnits[unit]);
  if (static_cast<int>(text.size()) <= width)
    return text;
  return fmt::format("{}{}", whole, kUnits[unit]);
}

// clang-format off
const std::vector<ViewDef> kViews = {
    {ViewKind::Accounts, "1", "accounts", "orvex · accounts",
     "enter open · {views} · i import · r retag · q quit · ? keys",
     {{"Account", 20}, {"Balance", 14}, {"Cur", 4}, {"Txns", kCountWidth}, {"Bank", 14}, {"On", 10}}, {},
     LastColumn::Fixed, Source::Index, accountRows},
    {ViewKind::Txns, "2", "transactions", "orvex · transactions · {scope} · {rows} rows",
     "t tag · x transfer · c clear · / search · u untagged · a all · i import · r retag · {views} · q quit · ? keys",
     txnColumns(),
     {0, kAccountFit, 0, kTagFit, 0, 0},
     LastColumn::Stretches, Source::Window, txnRows},
    {ViewKind::Report, "3", "report", "orvex · report · {scope}{period} · {transfers}",
     "{views} · u untagged · a all accounts · q quit · ? keys",
     {{"Tag", 20}, {"Cur", 4}, {"Out", 14}, {"In", 14}, {"Net", 14}, {"N", 5}}, {},
     LastColumn::Fixed, Source::Filter, reportRows},
};
// clang-format on

const ViewDef& viewDef(ViewKind view) {
  return kViews[static_cast<std::size_t>(view)];
}

Model New(std::string root, store::DB& db, std::vector<config::Account> accounts,
          rules::Engine engine) {
  Model m;
  m.Root = std::move(root);
  m.DB = &db;
  m.Accounts = std::move(accounts);
  m.Engine = std::move(engine);
  m.Today = report::Today();
  for (const ViewDef& v : kViews)
    m.Tables.push_back(newTable(v.Columns));
  m.Stale.assign(kViews.size(), false);
  m.Text.SetLimit(kInputLimit);
  m.IndexFile = fileIdentity(config::IndexPath(m.Root));
  return m;
}

store::Filter baseQuery(const Model& m) {
  store::Filter query = m.Filter;
  query.Untagged = m.OnlyUntagged;
  // Transfers need no tag: they are left out of the report.
  if (m.OnlyUntagged)
    query.Transfers = false;
  return query;
}

store::Filter txnQuery(const Model& m) {
  store::Filter query = baseQuery(m);
  if (m.Drill) {
    if (m.Drill->Tag && m.Drill->Tag->empty()) {
      query.Untagged = true;
    } else if (m.Drill->Tag) {
      query.Tag = *m.Drill->Tag;
    }
    query.Currency = m.Drill->Currency;
    query.From = m.Drill->Period.From;
    query.To = m.Drill->Period.To;
    query.Transfers = false;
  }
  return query;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileIdentity{.Device = static_cast<uint64_t>(st.st_dev),
                      .Inode = static_cast<uint64_t>(st.st_ino)};
}

bool refreshIndex(Model& m) {
  if (!m.IndexFile)
    return false;
  const std::string path = config::IndexPath(m.Root);
  const std::optional<FileIdentity> now = fileIdentity(path);
  // No file at all is a rebuild between its two renames, or a user's
  // deletion: the open one serves until a file is there again.
  if (!now || *now == *m.IndexFile)
    return false;
  auto opened = store::Open(path);
  if (!opened) {
    m.Err = Wrap(opened.error(), "reopen the replaced index");
    return false;
  }
  m.Corpus = CorpusBuild();
  m.Learned.Stop();
  *m.DB = std::move(*opened);
  m.IndexFile = fileIdentity(path);
  m.Corpus.Start(path, config::CorpusPath(m.Root));
  m.Learned.Restart(m.Engine);
  m.KnownTags.reset();
  m.Found.reset();
  m.StatusText = m.Notice = "reopened the index, replaced on disk";
  if (auto r = reload(m); !r) {
    m.Err = r.error();
  } else {
    m.Err.reset();
  }
  return true;
}

Status reload(Model& m) {
  const auto held = m.Corpus.Hold();
  if (auto r = fill(m, Source::Index); !r)
    return r;
  return reloadTxns(m);
}

Status reloadTxns(Model& m) {
  const store::Filter query = txnQuery(m);
  std::optional<std::vector<int64_t>> found;
  int64_t total = 0;
  if (searching(m)) {
    auto ids = foundIDs(m, query);
    if (!ids)
      return std::unexpected(ids.error());
    total = static_cast<int64_t>(ids->size());
    found = std::move(*ids);
  } else {
    auto n = m.DB->CountTransactions(query);
    if (!n)
      return std::unexpected(n.error());
    total = *n;
  }
  // The cursor keeps its index, clamped to the new rows, and the window
  // follows it; the rows held before belong to another list.
  Table next = m.TableOf(ViewKind::Txns);
  next.SetWindow(static_cast<int>(total), 0, {});
  auto txns = found ? readFound(m, *found, next.Offset(), windowRows(next))
                    : readWindow(m, query, next.Total(), next.Offset(), windowRows(next), false);
  if (!txns)
    return std::unexpected(txns.error());
  next.SetWindow(next.Total(), next.Offset(), {});
  m.TableOf(ViewKind::Txns) = std::move(next);
  m.Txns = std::move(*txns);
  m.Found = std::move(found);
  if (auto r = fill(m, Source::Window); !r)
    return r;
  return fill(m, Source::Filter);
}

Status syncWindow(Model& m) {
  const Table& t = m.TableOf(ViewKind::Txns);
  const int want = windowRows(t);
  if (t.First() == t.Offset() && static_cast<int>(m.Txns.size()) == want)
    return {};
  auto txns = m.Found ? readFound(m, *m.Found, t.Offset(), want)
                      : readWindow(m, txnQuery(m), t.Total(), t.Offset(), want, true);
  if (!txns)
    return std::unexpected(txns.error());
  m.Txns = std::move(*txns);
  Table& table = m.TableOf(ViewKind::Txns);
  table.SetWindow(table.Total(), table.Offset(), {});
  return fill(m, Source::Window);
}

const config::Rule* proposedRule(const Model& m, const model::Transaction& t) {
  const rules::Engine* learned = m.Learned.Ready();
  if (learned == nullptr || m.Engine.Match(t.AccountSlug, t) != nullptr)
    return nullptr;
  return learned->Match(t.AccountSlug, t);
}

Status refillWindow(Model& m) {
  return fill(m, Source::Window);
}

const model::Transaction* selected(const Model& m) {
  const Table& t = m.TableOf(ViewKind::Txns);
  const int i = t.Cursor() - t.First();
  if (t.Cursor() < 0 || i < 0 || static_cast<std::size_t>(i) >= m.Txns.size())
    return nullptr;
  return &m.Txns[static_cast<std::size_t>(i)];
}

Table& Model::TableOf(ViewKind view) {
  const auto i = static_cast<std::size_t>(view);
  if (Stale[i]) {
    auto rows = viewDef(view).Rows(*this);
    auto unpaired = view == ViewKind::Report ? unpairedTransfers(*this) : Result<int64_t>(0);
    if (!rows) {
      Err = rows.error();
    } else if (!unpaired) {
      Err = unpaired.error();
    } else {
      Tables[i].SetRows(std::move(*rows));
      Unpaired = *unpaired;
      Stale[i] = false;
    }
  }
  return Tables[i];
}

Result<std::optional<std::vector<report::TagTotal>>> KeptTagRows(store::DB& db,
                                                                 std::string_view accountSlug,
                                                                 bool onlyUntagged) {
  using TagRows = std::vector<report::TagTotal>;
  auto accounts = db.Accounts();
  if (!accounts)
    return std::unexpected(accounts.error());
  std::map<int64_t, const model::Account*> scope;
  std::map<std::string_view, int> digits;
  for (const model::Account& a : *accounts) {
    if (!accountSlug.empty() && a.Slug != accountSlug)
      continue;
    if (digits.try_emplace(a.Currency, a.MinorDigits).first->second != a.MinorDigits)
      return std::optional<TagRows>();
    scope[a.ID] = &a;
  }
  auto sums = db.AllTagSums();
  if (!sums)
    return std::unexpected(sums.error());
  if (!*sums)
    return std::optional<TagRows>();
  report::Grouper groups;
  for (const store::TagSums& s : **sums) {
    const auto in = scope.find(s.AccountID);
    if (s.Transfer || in == scope.end() || (onlyUntagged && !s.Tag.empty()))
      continue;
    const model::Account& a = *in->second;
    int64_t out = 0;
    const bool fits = !__builtin_sub_overflow(int64_t{0}, s.Negative, &out) &&
                      groups.Merge({.Tag = s.Tag,
                                    .Currency = a.Currency,
                                    .In = s.Positive,
                                    .Out = out,
                                    .Count = s.Count,
                                    .Digits = a.MinorDigits});
    if (!fits)
      return std::optional<TagRows>();
  }
  return std::optional<TagRows>(groups.Rows());
}

}  // namespace orvex::tui
