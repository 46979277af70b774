// The browser's key handling: a table of the keys that act while no text
// input is open, the jumps to the views from their table, and the two inputs.
// Every action that changes data reports on the status line and reloads;
// the reload's result becomes the error shown. Each pauses the reading of
// the search corpus while it writes (CorpusBuild::Pause).
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "base/path.h"
#include "base/utf8.h"
#include "importer/importer.h"
#include "importer/overrides.h"
#include "learn/learn.h"
#include "report/report.h"
#include "rules/propose.h"
#include "tui/cellwidth.h"
#include "tui/internal.h"
#include "tui/tui.h"

namespace orvex::tui {

namespace {

// Left blank under the help line.
constexpr int kBlankLines = 3;
constexpr int kMinTableHeight = 3;
// A cell is padded by a blank on either side.
constexpr int kCellPadding = 2;
constexpr int kRightMargin = 2;
constexpr int kMinStretchedWidth = 10;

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

// A write the index refused: while another command holds it, what to do.
Error refused(const Error& err) {
  if (store::IsBusy(err))
    return Error{"the index is busy with an import; try again when it ends"};
  return err;
}

void closeInput(Model& m) {
  m.Input = InputKind::None;
  m.Text.Blur();
  m.Text.SetValue("");
}

Cmd quit(Model&) {
  return Cmd::Quit;
}

// Leaves the rows of a report row: the view's filter is the user's own
// again.
void endDrill(Model& m) {
  if (!m.Drill)
    return;
  m.Drill.reset();
  setErr(m, reloadTxns(m));
}

// Any other view than the transactions ends the rows of a report row.
void showView(Model& m, ViewKind view) {
  m.Current = view;
  if (view != ViewKind::Txns)
    endDrill(m);
}

Cmd nextView(Model& m) {
  const auto next = (static_cast<std::size_t>(m.Current) + 1) % kViews.size();
  showView(m, kViews[next].Kind);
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

// A tag input starts with the completion's state fresh and the known tags
// read, so that the matches show as the user types.
void openTagInput(Model& m, InputKind kind, std::string_view value) {
  knownTags(m);
  m.Cycling = false;
  openInput(m, kind, value);
}

Cmd openTag(Model& m) {
  if (const model::Transaction* t = selected(m))
    openTagInput(m, InputKind::Tag, t->Tag());
  return Cmd::None;
}

// T: the tag for every row of the filter; a question with the count follows.
Cmd openBulkTag(Model& m) {
  if (m.TableOf(ViewKind::Txns).Total() == 0)
    return Cmd::None;
  openTagInput(m, InputKind::BulkTag, "");
  return Cmd::None;
}

// How many rows hold a text in their description, as a search finds them.
int64_t rowsWith(Model& m, std::string_view text) {
  const store::Filter query{.Search = std::string(text)};
  if (auto found = m.Corpus.Find(*m.DB, query); found && *found)
    return static_cast<int64_t>((*found)->size());
  auto n = m.DB->CountTransactions(query);
  return n ? *n : 0;
}

// R: a rule from the row: the rule learned for it, account and all, where
// there is one on the description; else a pattern proposed from the words
// that repeat across the rows like it.
Cmd openRule(Model& m) {
  const model::Transaction* t = selected(m);
  if (t == nullptr)
    return Cmd::None;
  if (const config::Rule* learned = proposedRule(m, *t);
      learned != nullptr && !learned->Match.empty()) {
    m.PendingRule = *learned;
    m.PendingTag = learned->Tag;
    openInput(m, InputKind::RulePattern, learned->Match);
    return Cmd::None;
  }
  m.PendingRule = config::Rule{};
  m.PendingTag = t->Tag();
  const std::string pattern = rules::ProposePattern(
      t->Description, [&m](std::string_view text) { return rowsWith(m, text); });
  openInput(m, InputKind::RulePattern, pattern);
  return Cmd::None;
}

void ask(Model& m, Pending what, std::string question) {
  m.Asked = what;
  m.Question = std::move(question);
  m.Input = InputKind::Confirm;
}

Cmd showKeys(Model& m) {
  m.ShowKeys = true;
  return Cmd::None;
}

// enter on a report row: its transactions, with the report's account,
// untagged and search filter and its period. A TOTAL row (no count) stands
// for every tag of its currency.
Cmd drillDown(Model& m) {
  const Table& report = m.TableOf(ViewKind::Report);
  const int i = report.Cursor();
  if (i < 0 || static_cast<std::size_t>(i) >= report.Rows().size())
    return Cmd::None;
  const Row& row = report.Rows()[static_cast<std::size_t>(i)];
  DrillDown d;
  if (!row.back().empty())
    d.Tag = row[0] == report::kUntaggedLabel ? "" : row[0];
  d.Currency = row[1];
  d.Period = report::PeriodOf(m.Report, m.Today);
  if (m.Report.U != report::Unit::All)
    d.PeriodName = report::StepName(m.Report, m.Today);
  m.Drill = std::move(d);
  m.Current = ViewKind::Txns;
  m.TableOf(ViewKind::Txns).SetCursor(0);
  m.StatusText =
      fmt::format("report row: {} · {}", row.back().empty() ? "every tag" : row[0], row[1]);
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

// esc from the rows of a report row goes back to the report.
Cmd drillBack(Model& m) {
  if (!m.Drill)
    return Cmd::None;
  m.Current = ViewKind::Report;
  m.StatusText = "back to the report";
  endDrill(m);
  return Cmd::None;
}

Cmd toggleTransfer(Model& m) {
  const model::Transaction* t = selected(m);
  if (t == nullptr)
    return Cmd::None;
  const bool v = !t->IsTransfer();
  const writing paused(m);
  if (auto r = m.DB->SetManualTransfer(t->ID, v); !r) {
    m.Err = refused(r.error());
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
    m.Err = refused(r.error());
    return Cmd::None;
  }
  m.StatusText = "manual overrides cleared";
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

// The report's period: p picks the unit (month, quarter, year, all time,
// starting from today's), [ and ] step it back and forward. Only the
// report's table is filled again: the transactions keep theirs.
void periodChanged(Model& m) {
  m.StatusText = "report: " + report::StepName(m.Report, m.Today);
  m.Stale[static_cast<std::size_t>(ViewKind::Report)] = true;
}

Cmd nextPeriod(Model& m) {
  m.Report = {.U = report::NextUnit(m.Report.U), .Offset = 0};
  periodChanged(m);
  return Cmd::None;
}

Cmd stepPeriod(Model& m, int by) {
  if (m.Report.U == report::Unit::All) {
    m.StatusText = "report: all time (p picks a month, quarter or year)";
    return Cmd::None;
  }
  m.Report.Offset += by;
  periodChanged(m);
  return Cmd::None;
}

Cmd previousPeriod(Model& m) {
  return stepPeriod(m, -1);
}

Cmd followingPeriod(Model& m) {
  return stepPeriod(m, 1);
}

// rules.toml is read again first, as a fresh start would read it; a file
// that does not load shows why and leaves the rules in use as they are.
// The rows changed, or none with the failure in Err.
std::optional<int64_t> retagFromFile(Model& m) {
  auto loaded = config::LoadRules(m.Root);
  if (!loaded) {
    m.Err = loaded.error();
    return std::nullopt;
  }
  m.Engine = rules::New(*loaded);
  const writing paused(m);
  auto n = importer::Retag(*m.DB, m.Engine);
  if (!n) {
    m.Err = n.error();
    return std::nullopt;
  }
  m.KnownTags.reset();
  return *n;
}

Cmd retag(Model& m) {
  const std::optional<int64_t> n = retagFromFile(m);
  if (!n)
    return Cmd::None;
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
  importer::Options options{.Force = false};
  // Each file shows on the status line as it starts; Ctrl-C still ends the
  // browser in the middle of one.
  options.Progress = [&m](int n, int total, std::string_view path) {
    m.Err.reset();
    m.StatusText = fmt::format("importing file {} of {}: {}", n, total, path);
    if (m.Redraw)
      m.Redraw();
  };
  importer::RunOutcome out = importer::Run(m.Root, *m.DB, m.Accounts, m.Engine, options);
  m.KnownTags.reset();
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
  std::string_view does;  // for the key help
  Cmd (*action)(Model& m);
};

constexpr std::optional<ViewKind> kEveryView;

// A new key is one row; a key may have a row per view. The digits of the
// views come from their table and any other key goes to the current view's
// table, which moves its cursor (kMoveKeys).
// clang-format off
constexpr keyBinding kKeys[] = {
    {"?",      kEveryView,         "show every key of this view", showKeys},
    {"q",      kEveryView,         "quit", quit},
    {"ctrl+c", kEveryView,         "quit", quit},
    {"tab",    kEveryView,         "next view", nextView},
    {"enter",  ViewKind::Accounts, "the account's transactions", openAccount},
    {"enter",  ViewKind::Report,   "the transactions of the row's tag and period", drillDown},
    {"esc",    ViewKind::Txns,     "back to the report from a row's transactions", drillBack},
    {"a",      kEveryView,         "all accounts", allAccounts},
    {"u",      kEveryView,         "only the rows that need a tag (untagged, no transfers), or all", toggleUntagged},
    {"/",      kEveryView,         "search the descriptions", openSearch},
    {"t",      ViewKind::Txns,     "tag the row (tab completes a known tag)", openTag},
    {"T",      ViewKind::Txns,     "tag every row shown", openBulkTag},
    {"R",      ViewKind::Txns,     "a rule from the row, added to rules.toml", openRule},
    {"x",      ViewKind::Txns,     "mark or unmark as a transfer", toggleTransfer},
    {"c",      ViewKind::Txns,     "clear the row's manual tag and transfer mark", clearOverrides},
    {"p",      ViewKind::Report,   "period: month, quarter, year or all time", nextPeriod},
    {"[",      ViewKind::Report,   "the period before", previousPeriod},
    {"]",      ViewKind::Report,   "the period after", followingPeriod},
    {"r",      kEveryView,         "re-apply rules.toml", retag},
    {"i",      kEveryView,         "import new statements", runImport},
};
// The table's own keys, which every view passes on to its table.
struct moveKey {
  std::string_view keys;
  std::string_view does;
};
constexpr moveKey kMoveKeys[] = {
    {"up k", "one row up"},
    {"down j", "one row down"},
    {"pgup b", "one page up"},
    {"pgdown f space", "one page down"},
    {"ctrl+u", "half a page up"},
    {"d ctrl+d", "half a page down"},
    {"home g", "first row"},
    {"end G", "last row"},
};
// clang-format on

// rules.toml's limit as loading reads it.
constexpr std::size_t kRulesLimit = std::size_t{16} << 20;

// The rule at the end of rules.toml (made when missing) after an empty
// line, the rest of the file kept byte for byte; the file is replaced whole,
// so that a reader never sees half of it.
Status appendRule(const std::string& root, const config::Rule& rule) {
  const std::string path = JoinPath({root, "rules.toml"});
  auto old = ReadRegularFileIfExists(path, kRulesLimit);
  if (!old)
    return std::unexpected(old.error());
  std::string text = old->value_or("");
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  if (!text.empty())
    text += '\n';
  text += learn::RuleTOML(rule);
  return WriteFileAtomic(path, text);
}

// Everything but a y leaves the question unanswered.
Cmd answer(Model& m, bool yes) {
  const Pending asked = m.Asked;
  m.Asked = Pending::None;
  m.Input = InputKind::None;
  if (!yes) {
    m.StatusText = asked == Pending::AddRule ? "no rule added" : "nothing tagged";
    m.PendingIDs.clear();
    return Cmd::None;
  }
  if (asked == Pending::BulkTag) {
    const writing paused(m);
    auto n = m.DB->SetManualTags(m.PendingIDs, m.PendingTag);
    m.PendingIDs.clear();
    if (!n) {
      m.Err = n.error();
      return Cmd::None;
    }
    m.KnownTags.reset();
    m.StatusText = m.PendingTag.empty() ? fmt::format("cleared the manual tag of {} rows", *n)
                                        : fmt::format("tagged {} rows as {}", *n, m.PendingTag);
    setErr(m, reloadTxns(m));
    return Cmd::None;
  }
  if (auto added = appendRule(m.Root, m.PendingRule); !added) {
    m.Err = added.error();
    return Cmd::None;
  }
  const std::optional<int64_t> n = retagFromFile(m);
  if (!n)
    return Cmd::None;
  m.StatusText =
      fmt::format("rule {} added to rules.toml, {} rows changed", m.PendingRule.Match, *n);
  setErr(m, reload(m));
  return Cmd::None;
}

// The rows a new rule would tag (those it is the first match of) and how
// many of them carry another tag now. A pattern of one run of text between
// stars matches what a search of that text finds, so only those rows are
// read then.
struct ruleReach {
  int64_t tags = 0;
  int64_t retagged = 0;
};

Result<ruleReach> reachOf(Model& m, const config::Rules& with) {
  const rules::Engine engine = rules::New(with);
  const config::Rule* added = &engine.At(engine.Size() - 1);
  ruleReach reach;
  const auto count = [&](const model::Transaction& t) {
    if (engine.Match(t.AccountSlug, t) != added)
      return true;
    ++reach.tags;
    if (!t.Tag().empty() && t.Tag() != added->Tag)
      ++reach.retagged;
    return true;
  };
  const std::string& pattern = added->Match;
  const std::string_view inner =
      pattern.size() >= 2 ? std::string_view(pattern).substr(1, pattern.size() - 2) : "";
  const bool searchable = pattern.starts_with('*') && pattern.ends_with('*') && !inner.empty() &&
                          inner.find_first_of("*?") == std::string_view::npos &&
                          model::NormalizeDescription(inner) == inner;
  std::optional<std::vector<int64_t>> ids;
  if (searchable) {
    if (auto found = m.Corpus.Find(*m.DB, {.Search = std::string(inner)}); found && *found)
      ids = std::move(**found);
  }
  if (ids) {
    auto rows = m.DB->TransactionsByID(*ids);
    if (!rows)
      return std::unexpected(rows.error());
    for (const model::Transaction& t : *rows)
      count(t);
    return reach;
  }
  if (auto read = m.DB->EachTransaction({}, count); !read)
    return std::unexpected(read.error());
  return reach;
}

// The pattern, then the tag, then the question with the rows it reaches.
Cmd ruleStep(Model& m, InputKind was, const std::string& value) {
  if (was == InputKind::RulePattern) {
    if (value.empty()) {
      m.StatusText = "no rule added";
      return Cmd::None;
    }
    m.PendingRule.Match = value;
    openTagInput(m, InputKind::RuleTag, m.PendingTag);
    return Cmd::None;
  }
  if (value.empty()) {
    m.StatusText = "no rule added: a rule needs a tag";
    return Cmd::None;
  }
  m.PendingRule.Tag = value;
  auto loaded = config::LoadRules(m.Root);
  if (!loaded) {
    m.Err = loaded.error();
    return Cmd::None;
  }
  loaded->Rule.push_back(m.PendingRule);
  auto reach = reachOf(m, *loaded);
  if (!reach) {
    m.Err = reach.error();
    return Cmd::None;
  }
  ask(m, Pending::AddRule,
      fmt::format("add the rule {} -> {}? it tags {} rows, {} of them tagged otherwise now (y/n)",
                  m.PendingRule.Match, m.PendingRule.Tag, reach->tags, reach->retagged));
  return Cmd::None;
}

// The rows of the filter for T, and the question naming their count.
Cmd bulkStep(Model& m, const std::string& value) {
  std::vector<int64_t> ids;
  if (m.Found) {
    ids = *m.Found;
  } else {
    auto read = m.DB->TransactionIDs(txnQuery(m));
    if (!read) {
      m.Err = read.error();
      return Cmd::None;
    }
    ids = std::move(*read);
  }
  if (ids.empty())
    return Cmd::None;
  m.PendingTag = value;
  m.PendingIDs = std::move(ids);
  ask(m, Pending::BulkTag,
      value.empty() ? fmt::format("clear the manual tag of {} rows? (y/n)", m.PendingIDs.size())
                    : fmt::format("tag {} rows as {}? y/n", m.PendingIDs.size(), value));
  return Cmd::None;
}

// tab in a tag input: the first known tag that starts with what was typed,
// then the next one at every tab, round again.
Cmd complete(Model& m) {
  if (!m.Cycling) {
    m.Typed = m.Text.Value();
    m.Matches = tagMatches(m, m.Typed);
    m.MatchAt = 0;
    if (m.Matches.empty())
      return Cmd::None;
    m.Cycling = true;
  } else {
    m.MatchAt = (m.MatchAt + 1) % m.Matches.size();
  }
  m.Text.SetValue(m.Matches[m.MatchAt]);
  m.Text.CursorEnd();
  return Cmd::None;
}

bool isTagInput(InputKind kind) {
  return kind == InputKind::Tag || kind == InputKind::BulkTag || kind == InputKind::RuleTag;
}

}  // namespace

std::vector<KeyHelp> keysOf(ViewKind view) {
  std::vector<KeyHelp> out;
  for (const ViewDef& v : kViews) {
    if (v.Kind != view)
      out.push_back({std::string(v.Key), fmt::format("the {} view", v.Label)});
  }
  for (const keyBinding& b : kKeys) {
    if (!b.view || *b.view == view)
      out.push_back({std::string(b.key), std::string(b.does)});
  }
  for (const moveKey& k : kMoveKeys)
    out.push_back({std::string(k.keys), std::string(k.does)});
  return out;
}

std::vector<KeyName> KeyNames() {
  std::vector<KeyName> out;
  for (const ViewDef& v : kViews)
    out.push_back({std::string(v.Key), fmt::format("the {} view", v.Label)});
  for (const keyBinding& b : kKeys)
    out.push_back({std::string(b.key), std::string(b.does)});
  for (const moveKey& k : kMoveKeys) {
    for (std::string_view rest = k.keys; !rest.empty();) {
      const std::size_t space = rest.find(' ');
      out.push_back({std::string(rest.substr(0, space)), std::string(k.does)});
      rest = space == std::string_view::npos ? "" : rest.substr(space + 1);
    }
  }
  return out;
}

namespace {

Cmd handle(Model& m, const Msg& msg) {
  if (const auto* size = std::get_if<SizeMsg>(&msg)) {
    m.Width = size->Width;
    m.Height = size->Height;
    resize(m);
    return Cmd::None;
  }
  if (const auto* key = std::get_if<KeyMsg>(&msg)) {
    // Any key closes the key help, and does nothing else.
    if (m.ShowKeys) {
      m.ShowKeys = false;
      return Cmd::None;
    }
    return m.Input != InputKind::None ? updateInput(m, *key) : updateNormal(m, *key);
  }
  return Cmd::None;
}

}  // namespace

// After every message the window follows the cursor and the height, and the
// view on screen is filled if it went stale. A key first makes sure that the
// index is the one at its path.
Cmd Model::Update(const Msg& msg) {
  if (std::holds_alternative<KeyMsg>(msg))
    refreshIndex(*this);
  const std::string before = StatusText;
  const auto held = Corpus.Hold();
  const Cmd cmd = handle(*this, msg);
  if (cmd == Cmd::Quit)
    return cmd;
  // The next status of an action does not hide the notice.
  if (!Notice.empty() && StatusText != before) {
    StatusText = Notice + " · " + StatusText;
    Notice.clear();
  }
  if (auto r = syncWindow(*this); !r)
    Err = r.error();
  // Learned since the last message: the rows on screen show it now.
  if (Learned.Arrived()) {
    if (auto r = refillWindow(*this); !r)
      Err = r.error();
  }
  fitColumns(*this);
  TableOf(Current);
  return cmd;
}

void resize(Model& m) {
  const int h = std::max(m.Height - kTextLines - kBlankLines, kMinTableHeight);
  for (Table& t : m.Tables)
    t.SetHeight(h);
  fitColumns(m);
}

void fitColumns(Model& m) {
  for (const ViewDef& v : kViews) {
    if (v.Fits.empty() && (v.Last != LastColumn::Stretches || m.Width <= 0))
      continue;
    Table& table = m.Tables[static_cast<std::size_t>(v.Kind)];
    std::vector<Column> cols = table.Columns();
    for (std::size_t i = 0; i < v.Fits.size() && i < cols.size(); ++i) {
      if (v.Fits[i] == 0)
        continue;
      int widest = StringWidth(cols[i].Title);
      for (const Row& row : table.Rows())
        widest = std::max(widest, StringWidth(row[i]));
      cols[i].Width = std::min(widest, v.Fits[i]);
    }
    if (v.Last == LastColumn::Stretches && m.Width > 0) {
      int fixed = 0;
      for (std::size_t i = 0; i + 1 < cols.size(); ++i)
        fixed += cols[i].Width + kCellPadding;
      cols.back().Width =
          std::max(m.Width - fixed - kCellPadding - kRightMargin, kMinStretchedWidth);
    }
    if (cols.size() == table.Columns().size()) {
      bool same = true;
      for (std::size_t i = 0; i < cols.size(); ++i)
        same = same && cols[i].Width == table.Columns()[i].Width;
      if (same)
        continue;
    }
    table.SetColumns(std::move(cols));
  }
}

Cmd updateNormal(Model& m, const KeyMsg& key) {
  bool known = false;
  for (const keyBinding& b : kKeys) {
    if (b.key != key.Name)
      continue;
    known = true;
    if (b.view && *b.view != m.Current)
      continue;
    return b.action(m);
  }
  if (known)
    return Cmd::None;
  for (const ViewDef& v : kViews) {
    if (v.Key == key.Name) {
      showView(m, v.Kind);
      return Cmd::None;
    }
  }
  return m.TableOf(m.Current).Update(key);
}

// Enter applies the input and Esc drops it; tab completes a tag; every
// other key edits it. A question takes y for yes and anything else for no.
Cmd updateInput(Model& m, const KeyMsg& key) {
  if (m.Input == InputKind::Confirm)
    return answer(m, key.Name == "y" || key.Name == "Y");
  if (key.Kind == KeyKind::Esc) {
    if (m.Input == InputKind::RulePattern || m.Input == InputKind::RuleTag)
      m.StatusText = "no rule added";
    closeInput(m);
    return Cmd::None;
  }
  if (isTagInput(m.Input) && key.Name == "tab")
    return complete(m);
  if (key.Kind != KeyKind::Enter) {
    m.Cycling = false;
    return m.Text.Update(key);
  }
  const std::string typed(m.Text.Value());
  const std::string value(TrimSpace(typed));
  const InputKind was = m.Input;
  closeInput(m);
  m.Cycling = false;
  if (was == InputKind::BulkTag)
    return bulkStep(m, value);
  if (was == InputKind::RulePattern || was == InputKind::RuleTag)
    return ruleStep(m, was, value);
  if (was == InputKind::Tag) {
    const model::Transaction* t = selected(m);
    if (t == nullptr)
      return Cmd::None;
    // The rules' own tag confirmed as it stood is no tag by hand.
    if (t->ManualTag.empty() && !value.empty() && value == t->RuleTag) {
      m.StatusText = "kept the rules' tag " + value;
      return Cmd::None;
    }
    const std::optional<std::string> near = nearTag(m, value);
    const writing paused(m);
    if (auto r = m.DB->SetManualTag(t->ID, value); !r) {
      m.Err = refused(r.error());
      // What was typed stays, to be confirmed again once the index is free.
      openInput(m, InputKind::Tag, typed);
      return Cmd::None;
    }
    m.KnownTags.reset();
    m.StatusText = value.empty() ? "cleared manual tag" : "tagged as " + value;
    if (near)
      m.StatusText += " (a known tag is " + *near + ")";
  } else {
    m.Filter.Search = value;
    m.StatusText = value.empty() ? "search cleared" : "search: " + value;
  }
  setErr(m, reloadTxns(m));
  return Cmd::None;
}

}  // namespace orvex::tui
