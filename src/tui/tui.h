// The terminal browser's entry: loads the index into a new model and runs it
// on a screen until the user quits. The real terminal's screen is
// tui/terminal.h's OpenTerminal, in a target of its own so that only the
// program links ncurses.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "rules/rules.h"
#include "store/store.h"
#include "tui/screen.h"

namespace orvex::tui {

// Runs the browser on the screen that open gives. A failure of the first load
// is returned before open is called.
[[nodiscard]] Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
                         const rules::Engine& engine, const ScreenOpener& open);

}  // namespace orvex::tui
