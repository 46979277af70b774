// The ncurses backend: takes over the terminal (raw keys, alternate screen,
// hidden cursor), turns its input into key and window-size messages, paints
// frames through ncurses so that only what changed reaches the terminal, and
// gives the terminal back on every way out: Close, the destructor, and a
// handler for the signals that end the process.
#pragma once

#include <memory>

#include "base/error.h"
#include "tui/screen.h"

namespace orvex::tui {

// The terminal of the process as a screen, or why it cannot be used.
[[nodiscard]] Result<std::unique_ptr<Screen>> OpenTerminal();

}  // namespace orvex::tui
