// The pure parts of the ncurses backend, for its tests: key decoding,
// colour degrading and the text that reaches the terminal.
#pragma once

#include <string>
#include <string_view>

#include "tui/msg.h"

namespace orvex::tui {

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
