// The browser model: loading the three tables from the index, the key
// handling of the two modes (a text input open or not), and the screen text.
#include "tui/model.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "importer/importer.h"
#include "report/report.h"

namespace orvex::tui {

namespace {

// Turns keys into changes of the index and the filter, and the index into three tables and a
// screen. Update sends a key to the open text input if there is one, else to the normal bindings;
// actions that change data or filter end in a reload. reloadTxns fills the transaction list, its
// table and the report from one query, so the three agree. The table cursor is an index into that
// list, which ties their order together. Failures land in err and stay on the status line until a
// reload succeeds.
Style Padded() {
  return Style().Padding(1, 1);
}

// The height only until the first SizeMsg, when resize replaces it.
constexpr int kTableHeight = 15;
constexpr int kInputLimit = 64;
constexpr int kMinDescriptionWidth = 20;

Table NewTable(std::vector<Column> columns) {
  TableStyles styles;
  styles.Header = Padded().Bold();
  styles.Cell = Padded();
  styles.Selected = Style().Bold().Foreground(15).Background(62);
  Table t;
  t.SetColumns(std::move(columns));
  t.Focus();
  t.SetHeight(kTableHeight);
  t.SetStyles(styles);
  return t;
}

}  // namespace

const Style titleStyle = Padded().Bold();
const Style statusStyle = Padded().Faint();
const Style errStyle = Padded().Bold().Foreground(9);
const Style helpStyle = Padded().Faint();

Model New(std::string root, store::DB& db, std::vector<config::Account> accounts,
          const rules::Engine& engine) {
  Model m;
  m.root = std::move(root);
  // Database and engine are held as pointers, so both must outlive the model.
  m.db = &db;
  m.accounts = std::move(accounts);
  m.engine = &engine;
  m.accountTable = NewTable({{"Account", 20}, {"Balance", 14}, {"Cur", 4}, {"Txns", 6}});
  m.txnTable = NewTable(
      {{"Date", 10}, {"Account", 12}, {"Amount", 12}, {"Tag", 14}, {"T", 1}, {"Description", 40}});
  m.reportTable =
      NewTable({{"Tag", 20}, {"Cur", 4}, {"Out", 14}, {"In", 14}, {"Net", 14}, {"N", 5}});
  m.text.SetPrompt("");
  m.text.SetLimit(kInputLimit);
  return m;
}

Status Model::reload() {
  if (auto r = reloadAccounts(); !r)
    return r;
  return reloadTxns();
}

// The rows are collected in full before SetRows, so a failure halfway leaves the old table
// standing.
Status Model::reloadAccounts() {
  auto list = db->Accounts();
  if (!list)
    return std::unexpected(list.error());
  std::vector<Row> rows;
  rows.reserve(list->size());
  for (const model::Account& a : *list) {
    auto balance = db->Balance(a.ID);
    if (!balance)
      return std::unexpected(balance.error());
    auto count = db->Count(a.ID);
    if (!count)
      return std::unexpected(count.error());
    // Amounts are whole minor units until here: 199650 with two digits prints as 1996.50.
    rows.push_back({a.Name, model::FormatMinor(*balance, a.MinorDigits), a.Currency,
                    fmt::format("{}", *count)});
  }
  accountTable.SetRows(std::move(rows));
  return {};
}

Status Model::reloadTxns() {
  // The untagged switch goes into a copy, so the stored filter holds just the account and the
  // search.
  store::Filter query = filter;
  query.Untagged = onlyUntagged;
  auto list = db->Transactions(query);
  if (!list)
    return std::unexpected(list.error());
  txns = std::move(*list);
  std::vector<Row> rows;
  rows.reserve(txns.size());
  for (const model::Transaction& t : txns) {
    Row row;
    row.reserve(6);
    row.push_back(t.Date);
    row.push_back(t.AccountSlug);
    row.push_back(t.FormatAmount());
    // A manual tag wins over the rule's and carries a star: food typed by hand shows as food*.
    row.push_back(t.ManualTag.empty() ? t.RuleTag : t.ManualTag + "*");
    row.push_back(t.IsTransfer() ? "T" : "");
    row.push_back(t.Description);
    rows.push_back(std::move(row));
  }
  // What is kept is the row number, not the transaction: after a filter change the cursor may
  // stand on another one.
  const int cursor = txnTable.Cursor();
  txnTable.SetRows(std::move(rows));
  txnTable.SetCursor(cursor);
  reloadReport(txns);
  return {};
}

// The totals are summed from the tag rows, not from the transactions, and follow them in the
// table.
void Model::reloadReport(const std::vector<model::Transaction>& list) {
  const std::vector<report::TagTotal> tags = report::ByTag(list);
  const std::vector<report::CurrencyTotal> totals = report::Totals(tags);
  std::vector<Row> rows;
  rows.reserve(tags.size() + totals.size());
  for (const report::TagTotal& t : tags) {
    rows.push_back({t.Tag, t.Currency, model::FormatMinor(t.Out, t.Digits),
                    model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits),
                    fmt::format("{}", t.Count)});
  }
  for (const report::CurrencyTotal& t : totals) {
    rows.push_back({"TOTAL", t.Currency, model::FormatMinor(t.Out, t.Digits),
                    model::FormatMinor(t.In, t.Digits), model::FormatMinor(t.Net(), t.Digits), ""});
  }
  reportTable.SetRows(std::move(rows));
}

// The pointer goes into txns and dies with the next reloadTxns, which replaces that vector;
// callers finish with it before they reload.
const model::Transaction* Model::selected() const {
  const int i = txnTable.Cursor();
  if (i < 0 || static_cast<std::size_t>(i) >= txns.size())
    return nullptr;
  return &txns[static_cast<std::size_t>(i)];
}

Cmd Model::Update(const Msg& msg) {
  if (const auto* size = std::get_if<SizeMsg>(&msg)) {
    width = size->Width;
    height = size->Height;
    resize();
    return Cmd::None;
  }
  if (const auto* key = std::get_if<KeyMsg>(&msg)) {
    // An open input takes every key, so q is typed there and does not quit.
    return input != inputNone ? updateInput(*key) : updateNormal(*key);
  }
  return Cmd::None;
}

void Model::resize() {
  // Six lines are kept back from the table: 24 gives 18, while 8 would give 2 and is raised to 3.
  const int h = std::max(height - 6, 3);
  accountTable.SetHeight(h);
  txnTable.SetHeight(h);
  reportTable.SetHeight(h);
  if (width <= 0)
    return;
  std::vector<Column> cols = txnTable.Columns();
  // Each fixed column counts its width plus two for padding: 10+12+12+14+1 is 49, plus 10 makes
  // 59. At width 100 the description gets 100-59-4 = 37; at 80 it would get 17 and is raised to
  // 20.
  int fixed = 0;
  for (std::size_t i = 0; i + 1 < cols.size(); ++i)
    fixed += cols[i].Width + 2;
  cols.back().Width = std::max(width - fixed - 4, kMinDescriptionWidth);
  txnTable.SetColumns(std::move(cols));
}

namespace {

// The table of the model's view, const or not.
template <class M>
auto& TableOf(M& m) {
  switch (m.view) {
    case viewTxns:
      return m.txnTable;
    case viewReport:
      return m.reportTable;
    case viewAccounts:
      break;
  }
  return m.accountTable;
}

}  // namespace

Table& Model::currentTable() {
  return TableOf(*this);
}

const Table& Model::currentTable() const {
  return TableOf(*this);
}

// Touches err alone: the status set before the reload stays and shows again once the error is
// gone.
void Model::afterReload(Status result) {
  if (result) {
    err.reset();
  } else {
    err = result.error();
  }
}

void Model::runImport() {
  importer::Options options;
  options.Force = false;
  importer::RunOutcome out = importer::Run(root, *db, accounts, *engine, options);
  // When the run itself fails, the status and the tables stay as they were.
  if (out.Err) {
    err = *out.Err;
    return;
  }
  const importer::Totals total = out.Result.Total();
  status = fmt::format("imported: {} new, {} duplicate", total.Added, total.Skipped);
  const std::vector<const importer::FileResult*> errs = out.Result.Errs();
  if (errs.empty()) {
    err.reset();
  } else {
    // Only the first failed file is shown, with its path in front; files that went well are still
    // counted in the status.
    err = Wrap(*errs.front()->Err, errs.front()->Path);
  }
  // afterReload would not do here, since a successful reload would wipe the file error just set.
  if (auto r = reload(); !r)
    err = r.error();
}

Cmd Model::updateNormal(const KeyMsg& key) {
  const std::string& k = key.Name;
  if (k == "q" || k == "ctrl+c")
    return Cmd::Quit;
  if (k == "tab") {
    // Relies on the views being numbered 0 to 2 in tab order: the report is 2, and (2+1) % 3 leads
    // back to accounts.
    view = static_cast<ViewKind>((view + 1) % 3);
  } else if (k == "1") {
    view = viewAccounts;
  } else if (k == "2") {
    view = viewTxns;
  } else if (k == "3") {
    view = viewReport;
  } else if (k == "enter") {
    if (view != viewAccounts)
      return Cmd::None;
    // Table rows carry no slug, so the accounts are read again; they must come in the order that
    // filled the table.
    auto list = db->Accounts();
    if (!list) {
      err = list.error();
      return Cmd::None;
    }
    const int i = accountTable.Cursor();
    if (i < 0 || static_cast<std::size_t>(i) >= list->size())
      return Cmd::None;
    filter.AccountSlug = (*list)[static_cast<std::size_t>(i)].Slug;
    view = viewTxns;
    status = "account: " + filter.AccountSlug;
    afterReload(reloadTxns());
  } else if (k == "a") {
    filter.AccountSlug.clear();
    status = "all accounts";
    afterReload(reloadTxns());
  } else if (k == "u") {
    onlyUntagged = !onlyUntagged;
    // Switching it on jumps to the transactions; switching it off keeps the current view.
    if (onlyUntagged)
      view = viewTxns;
    status = onlyUntagged ? "showing untagged only" : "showing all transactions";
    afterReload(reloadTxns());
  } else if (k == "/") {
    view = viewTxns;
    input = inputSearch;
    text.SetValue(filter.Search);
    text.CursorEnd();
    text.Focus();
  } else if (k == "t") {
    const model::Transaction* t = view == viewTxns ? selected() : nullptr;
    if (t == nullptr)
      return Cmd::None;
    input = inputTag;
    // Only the manual tag is offered, so confirming at once does not turn a rule's tag into a
    // manual one.
    text.SetValue(t->ManualTag);
    text.CursorEnd();
    text.Focus();
  } else if (k == "x") {
    const model::Transaction* t = view == viewTxns ? selected() : nullptr;
    if (t == nullptr)
      return Cmd::None;
    // Flips the state in effect and stores an explicit yes or no, which also overrules a rule.
    const bool v = !t->IsTransfer();
    if (auto r = db->SetManualTransfer(t->ID, v); !r) {
      err = r.error();
      return Cmd::None;
    }
    status = v ? "marked as transfer" : "unmarked as transfer";
    afterReload(reloadTxns());
  } else if (k == "c") {
    const model::Transaction* t = view == viewTxns ? selected() : nullptr;
    if (t == nullptr)
      return Cmd::None;
    if (auto r = db->ClearOverrides(t->ID); !r) {
      err = r.error();
      return Cmd::None;
    }
    status = "manual overrides cleared";
    afterReload(reloadTxns());
  } else if (k == "r") {
    auto n = engine->Retag(*db);
    if (!n) {
      err = n.error();
      return Cmd::None;
    }
    status = fmt::format("rules re-applied, {} rows changed", *n);
    afterReload(reload());
  } else if (k == "i") {
    runImport();
  } else {
    // Keys without a binding here, such as the cursor keys, go to the visible table.
    return currentTable().Update(key);
  }
  return Cmd::None;
}

void Model::closeInput() {
  input = inputNone;
  text.Blur();
  text.SetValue("");
}

Cmd Model::updateInput(const KeyMsg& key) {
  if (key.Kind == KeyKind::Esc) {
    closeInput();
    return Cmd::None;
  }
  if (key.Kind != KeyKind::Enter)
    return text.Update(key);
  // Value and kind are taken before closeInput, which resets both.
  const std::string value(TrimSpace(text.Value()));
  const InputKind was = input;
  closeInput();
  if (was == inputTag) {
    // Still the row that t was pressed on, as no key reaches the table while the input is open.
    const model::Transaction* t = selected();
    if (t == nullptr)
      return Cmd::None;
    if (auto r = db->SetManualTag(t->ID, value); !r) {
      err = r.error();
      return Cmd::None;
    }
    status = value.empty() ? "cleared manual tag" : "tagged as " + value;
  } else {
    // The filter changes before the reload, so it stays changed when the reload fails.
    filter.Search = value;
    status = value.empty() ? "search cleared" : "search: " + value;
  }
  afterReload(reloadTxns());
  return Cmd::None;
}

std::string Model::title() const {
  std::string scope = filter.AccountSlug.empty() ? "all accounts" : filter.AccountSlug;
  if (onlyUntagged)
    scope += " · untagged";
  if (!filter.Search.empty())
    scope += " · /" + filter.Search;
  switch (view) {
    case viewTxns:
      return fmt::format("orvex · transactions · {} · {} rows", scope, txns.size());
    case viewReport:
      return fmt::format("orvex · report · {} · transfers excluded", scope);
    case viewAccounts:
      break;
  }
  return "orvex · accounts";
}

std::string Model::help() const {
  if (input != inputNone)
    return "enter confirm · esc cancel";
  switch (view) {
    case viewTxns:
      return "t tag · x transfer · c clear · / search · u untagged · a all · i import · r retag · "
             "1 accounts · 3 report · q quit";
    case viewReport:
      return "1 accounts · 2 transactions · u untagged · a all accounts · q quit";
    case viewAccounts:
      break;
  }
  return "enter open · 2 transactions · 3 report · i import · r retag · q quit";
}

Frame Model::View() const {
  Frame frame;
  // Three lines beyond the table: title, status and help.
  frame.reserve(static_cast<std::size_t>(currentTable().Height()) + 3);
  frame.push_back({tui::Render(titleStyle, title())});
  currentTable().RenderTo(frame);
  Line status_line;
  // An open input hides an error, and an error hides the status; neither is lost by being hidden.
  if (input == inputTag || input == inputSearch) {
    RenderTo(status_line, statusStyle, input == inputTag ? "tag: " : "search: ");
    text.RenderTo(status_line);
  } else if (err) {
    RenderTo(status_line, errStyle, "error: " + err->message);
  } else {
    RenderTo(status_line, statusStyle, status);
  }
  frame.push_back(std::move(status_line));
  frame.push_back({tui::Render(helpStyle, help())});
  return frame;
}

}  // namespace orvex::tui
