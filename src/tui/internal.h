// The browser's table of views, and the steps of the model that its files
// share and its tests reach directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/model.h"
#include "tui/model.h"
#include "tui/style.h"
#include "tui/table.h"

namespace orvex::tui {

// The lines of the screen besides the table: title, status and help.
inline constexpr int kTextLines = 3;

// Every text of the screen has a blank column on either side.
inline Style padded() {
  return Style().Padding(1, 1);
}

// Where a view's rows come from: straight from the index; from the window of
// the filter's transactions that is on screen (Model::Txns); or from every
// transaction of the filter, streamed. The last kind is filled only when its
// table is next read, so that the keys of the other views never pay for it.
enum class Source { Index, Window, Filter };
// Whether the last column keeps its width or takes what the terminal's
// width leaves to it.
enum class LastColumn { Fixed, Stretches };

// One view of the browser. A new view is a ViewKind and one row of kViews.
struct ViewDef {
  ViewKind Kind;
  std::string_view Key;    // jumps to the view
  std::string_view Label;  // names the view in the help of the others
  // The title as a format: {scope} is the account, untagged and search
  // filter, {rows} the number of the table's rows.
  std::string_view Title;
  // The key help as a format: {views} lists the other views' keys.
  std::string_view Help;
  std::vector<Column> Columns;
  // Per column, the widest it grows to fit its cells; 0 keeps its width.
  std::vector<int> Fits;
  LastColumn Last;
  Source From;
  Result<std::vector<Row>> (*Rows)(const Model& m);
};

// Every view, in the order of ViewKind.
extern const std::vector<ViewDef> kViews;

// The row of a view.
const ViewDef& viewDef(ViewKind view);

// Every table: those filled from the index, then reloadTxns; the first
// failure is returned and leaves the table it was filling unchanged.
[[nodiscard]] Status reload(Model& m);
// Counts the transactions of the filter and reads the window on screen, the
// cursor kept at its index; the tables over the whole filter are to be
// filled again. On failure Txns and the tables stay as they were.
[[nodiscard]] Status reloadTxns(Model& m);
// Reads the window again when the cursor or the height moved it past the
// rows held, from the held rows' keys or the nearer end of the list.
[[nodiscard]] Status syncWindow(Model& m);
// The learned rule that would tag the transaction, where no rule of
// rules.toml matches it; nullptr when none would or nothing is learned yet.
// It belongs to the learning and lives until the learning starts over.
const config::Rule* proposedRule(const Model& m, const model::Transaction& t);
// Fills the transactions table's rows again from the window held.
[[nodiscard]] Status refillWindow(Model& m);
// The transaction under the cursor of the transactions table, or nullptr.
const model::Transaction* selected(const Model& m);
// Applies Width and Height to the tables.
void resize(Model& m);
// Columns that fit what the window shows: a column with a fit takes the
// widest of its cells (at least its title, at most the fit), and the last
// one of a stretching view what the terminal's width leaves.
void fitColumns(Model& m);
// The filter of the transactions view as each query uses it, and the same
// without the report row the view may have been opened on.
store::Filter txnQuery(const Model& m);
store::Filter baseQuery(const Model& m);
// Reopens the index when the file at its path is no longer the one opened
// (a rebuild, a restore): true when it did, with the status saying so.
bool refreshIndex(Model& m);
// The identity of the file at path, if there is one.
std::optional<FileIdentity> fileIdentity(const std::string& path);
// The known tags (of the index and of the rules), read when none are held;
// a failure goes to Err and leaves none.
const std::vector<std::string>& knownTags(Model& m);
// Of the known tags held, those that start with prefix, any letter case.
std::vector<std::string> tagMatches(const Model& m, std::string_view prefix);
// A known tag that tag differs from only in letter case or by one letter,
// if tag is not known itself.
std::optional<std::string> nearTag(const Model& m, std::string_view tag);

// One line of the key help: the key (or keys) and what it does.
struct KeyHelp {
  std::string Keys;
  std::string Does;
};
// Every key that works in the view, from the key table: the other views'
// keys, the actions, and the table's moving keys.
std::vector<KeyHelp> keysOf(ViewKind view);
// The keys while no text input is open, and while one is.
Cmd updateNormal(Model& m, const KeyMsg& key);
Cmd updateInput(Model& m, const KeyMsg& key);
// A count in decimal when it fits width cells, else in thousands, millions
// and so on with one decimal where that fits ("1.2M", "123M").
std::string compactCount(int64_t n, int width);
// The title and key-help texts, unstyled.
std::string title(const Model& m);
std::string help(const Model& m);

}  // namespace orvex::tui
