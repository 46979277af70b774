// The browser's state and its update and view operations. Pure in the sense
// the event loop needs: Update takes a message and returns a command, View
// returns the screen as styled lines; neither touches the terminal. Index,
// rule and import calls run synchronously inside Update. The views are rows
// of the table in tui/internal.h, the keys rows of the one in update.cpp.
#pragma once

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
// The text input that is open, if any.
enum class InputKind { None, Tag, Search };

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
  // The report view's period, stepped by its key; the transactions view
  // always shows every date. Relative periods count from Today.
  report::Span ReportSpan = report::Span::All;
  report::Date Today;
  // The marked transfers of the report's account and period that have no
  // other side, counted when the report's rows are read.
  int64_t Unpaired = 0;
  std::string StatusText;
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
