// The terminal browser's entry: loads the index into a new model and runs it
// on a screen until the user quits. The real terminal's screen is
// tui/terminal.h's OpenTerminal, in a target of its own so that only the
// program links ncurses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "report/report.h"
#include "rules/rules.h"
#include "store/store.h"
#include "tui/screen.h"

namespace orvex::tui {

// A key of the browser and what it does, for the documentation's checks:
// every key of the key table, the views' keys and the table's moving keys.
struct KeyName {
  std::string Key;
  std::string Does;
};
std::vector<KeyName> KeyNames();

// Runs the browser on the screen that open gives. A failure of the first load
// is returned before open is called.
[[nodiscard]] Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
                         const rules::Engine& engine, const ScreenOpener& open);

// The report's tag rows of every row (of one account, or of the untagged
// ones) from the index's kept sums, without reading a row. nullopt where
// only the rows give them exactly: past 64 bits (the rows say which tag),
// and for accounts of one currency with different digits, where the first
// row of a tag decides its digits.
[[nodiscard]] Result<std::optional<std::vector<report::TagTotal>>> KeptTagRows(
    store::DB& db, std::string_view accountSlug, bool onlyUntagged);

}  // namespace orvex::tui
