// The browser's key handling: a table of the keys that act while no text
// input is open, the jumps to the views from their table, and the two inputs.
// Every action that changes data reports on the status line and reloads;
// the reload's result becomes the error shown. Each pauses the reading of
// the search corpus while it writes (CorpusBuild::Pause).
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.h"
#include "importer/importer.h"
#include "tui/internal.h"

namespace orvex::tui {

namespace {

// Left blank under the help line.
constexpr int kBlankLines = 3;
constexpr int kMinTableHeight = 3;
// A cell is padded by a blank on either side.
constexpr int kCellPadding = 2;
constexpr int kRightMargin = 2;
constexpr int kMinStretchedWidth = 20;

// While one lives, neither the corpus nor the learning reads the index, so
// that the browser's write does not meet their lock; the learning starts
// over when it ends, from the tags as they are then.
class writing {
 public:
  explicit writing(Model& m) : model_(m), paused_(m.Corpus.Pause()) { m.Learned.Stop(); }
  writing(const writing&) = delete;
  writing& operator=(const writing&) = delete;
  ~writing() { model_.Learned.Restart(model_.Engine); }

 private:
  Model& model_;
  CorpusBuild::Paused paused_;
};

void setErr(Model& m, const Status& result) {
  if (result) {
    m.Err.reset();
  } else {
    m.Err = result.error();
  }
}

void openInput(Model& m, InputKind kind, std::string_view value) {
  m.Input = kind;
  m.Text.SetValue(value);
  m.Text.CursorEnd();
  m.Text.Focus();
}

void closeInput(Model& m) {
  m.Input = InputKind::None;
  m.Text.Blur();
  m.Text.SetValue("");
}

Cmd quit(Model&) {
  return Cmd::Quit;
}

Cmd nextView(Model& m) {
  const auto next = (static_cast<std::size_t>(m.Current) + 1) % kViews.size();
  m.Current = kViews[next].Kind;
  return Cmd::None;
}

Cmd openAccount(Model& m) {
  auto list = m.DB->Accounts();
  if (!list) {
    m.Err = list.error();
    return Cmd::None;
  }
  const int i = m.TableOf(ViewKind::Accounts).Cursor();
  if (i < 0 || static_cast<std::size_t>(i) >= list->size())
    return Cmd::None;
  m.Filter.AccountSlug = (*list)[static_cast<std::size_t>(i)].Slug;
  m.Current = ViewKind::Txns;
  m.StatusText = "account: " + m.Filter.AccountSlug;
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

Cmd allAccounts(Model& m) {
  m.Filter.AccountSlug.clear();
  m.StatusText = "all accounts";
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

Cmd toggleUntagged(Model& m) {
  m.OnlyUntagged = !m.OnlyUntagged;
  if (m.OnlyUntagged)
    m.Current = ViewKind::Txns;
  m.StatusText = m.OnlyUntagged ? "showing untagged only" : "showing all transactions";
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

Cmd openSearch(Model& m) {
  m.Current = ViewKind::Txns;
  openInput(m, InputKind::Search, m.Filter.Search);
  return Cmd::None;
}

Cmd openTag(Model& m) {
  if (const model::Transaction* t = selected(m))
    openInput(m, InputKind::Tag, t->ManualTag);
  return Cmd::None;
}

Cmd toggleTransfer(Model& m) {
  const model::Transaction* t = selected(m);
  if (t == nullptr)
    return Cmd::None;
  const bool v = !t->IsTransfer();
  const writing paused(m);
  if (auto r = m.DB->SetManualTransfer(t->ID, v); !r) {
    m.Err = r.error();
    return Cmd::None;
  }
  m.StatusText = v ? "marked as transfer" : "unmarked as transfer";
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

Cmd clearOverrides(Model& m) {
  const model::Transaction* t = selected(m);
  if (t == nullptr)
    return Cmd::None;
  const writing paused(m);
  if (auto r = m.DB->ClearOverrides(t->ID); !r) {
    m.Err = r.error();
    return Cmd::None;
  }
  m.StatusText = "manual overrides cleared";
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

// From all time to this month, last month, this year, last year and round
// again. Only the report's table is filled again: the transactions keep
// theirs.
Cmd nextPeriod(Model& m) {
  m.ReportSpan = report::NextSpan(m.ReportSpan);
  m.StatusText = "report: " + std::string(report::SpanName(m.ReportSpan));
  m.Stale[static_cast<std::size_t>(ViewKind::Report)] = true;
  return Cmd::None;
}

// rules.toml is read again first, as a fresh start would read it; a file
// that does not load shows why and leaves the rules in use as they are.
Cmd retag(Model& m) {
  auto loaded = config::LoadRules(m.Root);
  if (!loaded) {
    m.Err = loaded.error();
    return Cmd::None;
  }
  m.Engine = rules::New(*loaded);
  const writing paused(m);
  auto n = importer::Retag(*m.DB, m.Engine);
  if (!n) {
    m.Err = n.error();
    return Cmd::None;
  }
  m.StatusText = fmt::format("rules re-applied, {} rows changed", *n);
  setErr(m, reload(m));
  return Cmd::None;
}

// The account folders are read again first, so new folders and changed
// account.toml files count as at a fresh start; definitions that do not
// load show why and nothing is imported. A failed run shows only its
// failure; otherwise the counts, and the first file that failed stays on the
// error line after the reload.
Cmd runImport(Model& m) {
  auto accounts = config::LoadAccounts(m.Root);
  if (!accounts) {
    m.Err = accounts.error();
    return Cmd::None;
  }
  m.Accounts = std::move(*accounts);
  const writing paused(m);
  importer::RunOutcome out = importer::Run(m.Root, *m.DB, m.Accounts, m.Engine, {.Force = false});
  if (out.Err) {
    m.Err = *out.Err;
    return Cmd::None;
  }
  const importer::Totals total = out.Result.Total();
  m.StatusText = fmt::format("imported: {} new, {} duplicate", total.Added, total.Skipped);
  const std::vector<const importer::FileResult*> errs = out.Result.Errs();
  if (errs.empty()) {
    m.Err.reset();
  } else {
    m.Err = Wrap(*errs.front()->Err, errs.front()->Path);
  }
  if (auto r = reload(m); !r)
    m.Err = r.error();
  return Cmd::None;
}

// A key works in one view or, with kEveryView, in all of them. In another
// view it does nothing and is not passed on to the table.
struct keyBinding {
  std::string_view key;
  std::optional<ViewKind> view;
  Cmd (*action)(Model& m);
};

constexpr std::optional<ViewKind> kEveryView;

// A new key is one row. The digits of the views come from their table and
// any other key goes to the current view's table, which moves its cursor.
// clang-format off
constexpr keyBinding kKeys[] = {
    {"q",      kEveryView,         quit},
    {"ctrl+c", kEveryView,         quit},
    {"tab",    kEveryView,         nextView},
    {"enter",  ViewKind::Accounts, openAccount},
    {"a",      kEveryView,         allAccounts},
    {"u",      kEveryView,         toggleUntagged},
    {"/",      kEveryView,         openSearch},
    {"t",      ViewKind::Txns,     openTag},
    {"x",      ViewKind::Txns,     toggleTransfer},
    {"c",      ViewKind::Txns,     clearOverrides},
    {"p",      ViewKind::Report,   nextPeriod},
    {"r",      kEveryView,         retag},
    {"i",      kEveryView,         runImport},
};
// clang-format on

}  // namespace

namespace {

Cmd handle(Model& m, const Msg& msg) {
  if (const auto* size = std::get_if<SizeMsg>(&msg)) {
    m.Width = size->Width;
    m.Height = size->Height;
    resize(m);
    return Cmd::None;
  }
  if (const auto* key = std::get_if<KeyMsg>(&msg))
    return m.Input != InputKind::None ? updateInput(m, *key) : updateNormal(m, *key);
  return Cmd::None;
}

}  // namespace

// After every message the window follows the cursor and the height, and the
// view on screen is filled if it went stale.
Cmd Model::Update(const Msg& msg) {
  const auto held = Corpus.Hold();
  const Cmd cmd = handle(*this, msg);
  if (cmd == Cmd::Quit)
    return cmd;
  if (auto r = syncWindow(*this); !r)
    Err = r.error();
  // Learned since the last message: the rows on screen show it now.
  if (Learned.Arrived()) {
    if (auto r = refillWindow(*this); !r)
      Err = r.error();
  }
  TableOf(Current);
  return cmd;
}

void resize(Model& m) {
  const int h = std::max(m.Height - kTextLines - kBlankLines, kMinTableHeight);
  for (Table& t : m.Tables)
    t.SetHeight(h);
  if (m.Width <= 0)
    return;
  for (const ViewDef& v : kViews) {
    if (v.Last != LastColumn::Stretches)
      continue;
    Table& table = m.TableOf(v.Kind);
    std::vector<Column> cols = table.Columns();
    int fixed = 0;
    for (std::size_t i = 0; i + 1 < cols.size(); ++i)
      fixed += cols[i].Width + kCellPadding;
    cols.back().Width = std::max(m.Width - fixed - kCellPadding - kRightMargin, kMinStretchedWidth);
    table.SetColumns(std::move(cols));
  }
}

Cmd updateNormal(Model& m, const KeyMsg& key) {
  for (const keyBinding& b : kKeys) {
    if (b.key != key.Name)
      continue;
    if (b.view && *b.view != m.Current)
      return Cmd::None;
    return b.action(m);
  }
  for (const ViewDef& v : kViews) {
    if (v.Key == key.Name) {
      m.Current = v.Kind;
      return Cmd::None;
    }
  }
  return m.TableOf(m.Current).Update(key);
}

// Enter applies the input and Esc drops it; every other key edits it.
Cmd updateInput(Model& m, const KeyMsg& key) {
  if (key.Kind == KeyKind::Esc) {
    closeInput(m);
    return Cmd::None;
  }
  if (key.Kind != KeyKind::Enter)
    return m.Text.Update(key);
  const std::string value(TrimSpace(m.Text.Value()));
  const InputKind was = m.Input;
  closeInput(m);
  if (was == InputKind::Tag) {
    const model::Transaction* t = selected(m);
    if (t == nullptr)
      return Cmd::None;
    const writing paused(m);
    if (auto r = m.DB->SetManualTag(t->ID, value); !r) {
      m.Err = r.error();
      return Cmd::None;
    }
    m.StatusText = value.empty() ? "cleared manual tag" : "tagged as " + value;
  } else {
    m.Filter.Search = value;
    m.StatusText = value.empty() ? "search cleared" : "search: " + value;
  }
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

}  // namespace orvex::tui
