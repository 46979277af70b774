// The browser's views and how their tables are filled: the accounts straight
// from the index, the transactions by the filter, the report from those
// transactions.
#include <fmt/format.h>

#include "report/report.h"
#include "tui/internal.h"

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

// Name, balance, currency and count of every account, transfers included,
// whatever the filter.
Result<std::vector<Row>> accountRows(const Model& m) {
  auto list = m.DB->Accounts();
  if (!list)
    return std::unexpected(list.error());
  std::vector<Row> rows;
  rows.reserve(list->size());
  for (const model::Account& a : *list) {
    auto balance = m.DB->Balance(a.ID);
    if (!balance)
      return std::unexpected(balance.error());
    auto count = m.DB->Count(a.ID);
    if (!count)
      return std::unexpected(count.error());
    rows.push_back({a.Name, model::FormatMinor(*balance, a.MinorDigits), a.Currency,
                    fmt::format("{}", *count)});
  }
  return rows;
}

// A manual tag is marked with a star; a tag only the rules gave is not.
Result<std::vector<Row>> txnRows(const Model& m) {
  std::vector<Row> rows;
  rows.reserve(m.Txns.size());
  for (const model::Transaction& t : m.Txns) {
    rows.push_back({t.Date, t.AccountSlug, t.FormatAmount(),
                    t.ManualTag.empty() ? t.RuleTag : t.ManualTag + "*", t.IsTransfer() ? "T" : "",
                    t.Description});
  }
  return rows;
}

// The tag rows of the report's period, then one TOTAL row per currency;
// transfers are left out.
Result<std::vector<Row>> reportRows(const Model& m) {
  const report::Period period = report::PeriodOf(m.ReportSpan, m.Today);
  report::Grouper groups;
  for (const model::Transaction& t : m.Txns) {
    if (!period.Contains(t.Date))
      continue;
    if (auto st = groups.Add(t); !st)
      return std::unexpected(st.error());
  }
  const std::vector<report::TagTotal> tags = groups.Rows();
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

// Fills the tables of the views whose rows come from source.
Status fill(Model& m, Source source) {
  for (const ViewDef& v : kViews) {
    if (v.From != source)
      continue;
    auto rows = v.Rows(m);
    if (!rows)
      return std::unexpected(rows.error());
    m.TableOf(v.Kind).SetRows(std::move(*rows));
  }
  return {};
}

}  // namespace

// clang-format off
const std::vector<ViewDef> kViews = {
    {ViewKind::Accounts, "1", "accounts", "orvex · accounts",
     "enter open · {views} · i import · r retag · q quit",
     {{"Account", 20}, {"Balance", 14}, {"Cur", 4}, {"Txns", 6}},
     LastColumn::Fixed, Source::Index, accountRows},
    {ViewKind::Txns, "2", "transactions", "orvex · transactions · {scope} · {rows} rows",
     "t tag · x transfer · c clear · / search · u untagged · a all · i import · r retag · {views} · q quit",
     {{"Date", 10}, {"Account", 12}, {"Amount", 12}, {"Tag", 14}, {"T", 1}, {"Description", 40}},
     LastColumn::Stretches, Source::Txns, txnRows},
    {ViewKind::Report, "3", "report", "orvex · report · {scope}{period} · transfers excluded",
     "{views} · u untagged · a all accounts · q quit",
     {{"Tag", 20}, {"Cur", 4}, {"Out", 14}, {"In", 14}, {"Net", 14}, {"N", 5}},
     LastColumn::Fixed, Source::Txns, reportRows},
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
  m.Text.SetLimit(kInputLimit);
  return m;
}

Status reload(Model& m) {
  if (auto r = fill(m, Source::Index); !r)
    return r;
  return reloadTxns(m);
}

Status reloadTxns(Model& m) {
  store::Filter query = m.Filter;
  query.Untagged = m.OnlyUntagged;
  auto list = m.DB->Transactions(query);
  if (!list)
    return std::unexpected(list.error());
  m.Txns = std::move(*list);
  return fill(m, Source::Txns);
}

const model::Transaction* selected(const Model& m) {
  const int i = m.TableOf(ViewKind::Txns).Cursor();
  if (i < 0 || static_cast<std::size_t>(i) >= m.Txns.size())
    return nullptr;
  return &m.Txns[static_cast<std::size_t>(i)];
}

}  // namespace orvex::tui
