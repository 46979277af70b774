// The browser's state and its update and view operations. Pure in the sense
// the event loop needs: Update takes a message and returns a command, View
// returns the screen as styled lines; neither touches the terminal. Index,
// rule and import calls run synchronously inside Update.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "model/model.h"
#include "rules/rules.h"
#include "store/store.h"
#include "tui/msg.h"
#include "tui/style.h"
#include "tui/table.h"
#include "tui/textinput.h"

namespace orvex::tui {

enum ViewKind : int { viewAccounts = 0, viewTxns = 1, viewReport = 2 };
enum InputKind : int { inputNone = 0, inputTag = 1, inputSearch = 2 };

// The styles of the title, status, error and help lines.
extern const Style titleStyle;
extern const Style statusStyle;
extern const Style errStyle;
extern const Style helpStyle;

struct Model {
  std::string root;
  store::DB* db = nullptr;  // borrowed from the command, which closes it
  std::vector<config::Account> accounts;
  const rules::Engine* engine = nullptr;  // borrowed
  ViewKind view = viewAccounts;
  InputKind input = inputNone;
  Table accountTable;
  Table txnTable;
  Table reportTable;
  TextInput text;
  std::vector<model::Transaction> txns;  // row i of txnTable shows txns[i]
  store::Filter filter;                  // only AccountSlug and Search are ever set
  bool onlyUntagged = false;
  std::string status;
  std::optional<Error> err;
  int width = 0;
  int height = 0;

  Cmd Init() const { return Cmd::None; }
  Cmd Update(const Msg& msg);
  // The screen: title, the current view's table, status line, help line.
  Frame View() const;
  // View as the plain screen string.
  std::string Screen() const { return PlainText(View()); }

  [[nodiscard]] Status reload();
  [[nodiscard]] Status reloadAccounts();
  [[nodiscard]] Status reloadTxns();
  void reloadReport(const std::vector<model::Transaction>& list);
  // The transaction under the cursor of txnTable, or nullptr.
  const model::Transaction* selected() const;
  void resize();
  Cmd updateNormal(const KeyMsg& key);
  Cmd updateInput(const KeyMsg& key);
  std::string title() const;
  std::string help() const;

 private:
  Table& currentTable();
  const Table& currentTable() const;
  void closeInput();
  void runImport();
  void afterReload(Status result);
};

Model New(std::string root, store::DB& db, std::vector<config::Account> accounts,
          const rules::Engine& engine);

}  // namespace orvex::tui
