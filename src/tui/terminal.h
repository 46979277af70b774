// The ncurses backend: takes over the terminal (raw keys, alternate screen,
// hidden cursor), turns its input into key and window-size messages, paints
// frames through ncurses so that only what changed reaches the terminal, and
// gives the terminal back on every way out: Close, the destructor, and a
// handler for the signals that end the process.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "tui/msg.h"
#include "tui/screen.h"

namespace orvex::tui {

// The terminal of the process as a screen, or why it cannot be used.
[[nodiscard]] Result<std::unique_ptr<Screen>> OpenTerminal();

// Inside the package, exposed for tests.

// The message for one get_wch result: keyCode tells a KEY_* code from a
// character. An empty name is a key the browser has no name for.
KeyMsg decodeKey(bool keyCode, unsigned ch);

// A 256-colour palette index shown with `colors` colours (8 or 16): the
// nearest of them.
int degradeColor(int index, int colors);

// The text of a span as drawn: control characters and invalid bytes become
// U+FFFD; characters are kept while they fit in `room` cells. Returns the
// cells used.
int drawText(std::string_view text, int room, std::wstring& out);

}  // namespace orvex::tui
