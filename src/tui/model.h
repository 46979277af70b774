// The browser's state and its update and view operations. Pure in the sense
// the event loop needs: Update takes a message and returns a command, View
// returns the screen as styled lines; neither touches the terminal. Index,
// rule and import calls run synchronously inside Update. The views are rows
// of the table in tui/internal.h, the keys rows of the one in update.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "model/model.h"
#include "report/period.h"
#include "rules/rules.h"
#include "store/store.h"
#include "tui/corpus.h"
#include "tui/learned.h"
#include "tui/msg.h"
#include "tui/style.h"
#include "tui/table.h"
#include "tui/textinput.h"

namespace orvex::tui {

// The views in tab order.
enum class ViewKind { Accounts, Txns, Report };
// The text input that is open, if any: the row's tag, the search, the tag
// of every row shown, a new rule's pattern and its tag, or a question
// answered with y or n.
enum class InputKind { None, Tag, Search, BulkTag, RulePattern, RuleTag, Confirm };
// What a y to the question does.
enum class Pending { None, BulkTag, AddRule };

// The report row whose transactions are shown: its tag (absent: a TOTAL
// row, every tag), currency and the report's period then.
struct DrillDown {
  std::optional<std::string> Tag;
  std::string Currency;
  report::Period Period;
  std::string PeriodName;  // empty: all time
};

// The device and inode of a file, to tell when it was replaced.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct Model {
  std::string Root;
  store::DB* DB = nullptr;  // borrowed from the command, which closes it
  // The account definitions in use: i reads them again before importing.
  std::vector<config::Account> Accounts;
  // The rules in use: r replaces them with rules.toml's when that loads.
  rules::Engine Engine;
  ViewKind Current = ViewKind::Accounts;
  InputKind Input = InputKind::None;
  std::vector<Table> Tables;  // one per view, in the order of ViewKind
  std::vector<bool> Stale;    // per view: its table is filled when next read
  TextInput Text;
  // The transactions on screen, a window over the filter's: row First() + i
  // of the transactions table shows Txns[i].
  std::vector<model::Transaction> Txns;
  // With a search: every row it found, by id, in the listing's order; the
  // window is read from these then, else by the keys of the rows held.
  std::optional<std::vector<int64_t>> Found;
  // What a search reads of every row, held in memory: Run starts reading
  // it, and a search waits for the reading; without it a search reads the
  // index.
  CorpusBuild Corpus;
  // Rules learned from the tags, read like the corpus on a thread of their
  // own: an untagged row that one of them would tag shows its tag faint.
  Learning Learned;
  store::Filter Filter;  // only AccountSlug and Search are ever set
  bool OnlyUntagged = false;
  // The report view's period, stepped by its keys; relative to Today.
  report::Step Report;
  report::Date Today;
  // The marked transfers of the report's account and period that have no
  // other side, counted when the report's rows are read.
  int64_t Unpaired = 0;
  // Set by enter on a report row, until the transactions view is left.
  std::optional<DrillDown> Drill;
  // The keys of the current view are shown instead of its table.
  bool ShowKeys = false;
  // Every tag of the index and of the rules, sorted; read when a tag input
  // opens after a change.
  std::optional<std::vector<std::string>> KnownTags;
  // Tab in a tag input: the text typed, its matches and the one shown.
  std::string Typed;
  std::vector<std::string> Matches;
  std::size_t MatchAt = 0;
  bool Cycling = false;
  // The question of an open Confirm input, and what y does.
  std::string Question;
  Pending Asked = Pending::None;
  std::string PendingTag;
  std::vector<int64_t> PendingIDs;
  config::Rule PendingRule;
  // The index file the connection has open, to notice a rebuild or a
  // restore that put another in its place.
  std::optional<FileIdentity> IndexFile;
  // Draws the screen in the middle of a long action (set by the event loop).
  std::function<void()> Redraw;
  std::string StatusText;
  // Said again in front of the next status an action sets.
  std::string Notice;
  std::optional<Error> Err;
  int Width = 0;
  int Height = 0;

  Cmd Update(const Msg& msg);
  // The screen: title, the current view's table, status line, help line.
  Frame View() const;
  // View as the plain screen string.
  std::string Screen() const { return PlainText(View()); }

  // The view's table, filled first when it is stale (a failure of that goes
  // to Err and leaves the table as it was).
  Table& TableOf(ViewKind view);
  const Table& TableOf(ViewKind view) const { return Tables[static_cast<std::size_t>(view)]; }
};

// A model with empty tables; reload fills them.
Model New(std::string root, store::DB& db, std::vector<config::Account> accounts,
          rules::Engine engine);

}  // namespace orvex::tui
