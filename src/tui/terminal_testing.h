// The pure parts of the ncurses backend, for its tests: key decoding,
// colour degrading and the text that reaches the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/msg.h"

namespace orvex::tui {

// The message for one key read: keyCode tells a KEY_* code from a
// character. An empty name is a key the browser has no name for.
KeyMsg decodeKey(bool keyCode, unsigned ch);

// Puts the bytes of typed text together into characters. ncurses reads the
// special keys; text comes byte by byte, so that a byte that is not UTF-8
// costs only itself: get_wch would wait for the rest of a character that
// never comes and hold back every key after it.
class TextBytes {
 public:
  // The character byte completes, if it completes one. A byte that cannot
  // go on with the character begun drops that character and starts afresh;
  // one that can start none is dropped.
  std::optional<char32_t> Feed(unsigned char byte);
  // Drops a character begun.
  void Reset() { need_ = 0; }

 private:
  char32_t cp_ = 0;
  int need_ = 0;                         // continuation bytes still to come
  unsigned char lo_ = 0x80, hi_ = 0xbf;  // the range of the next one
};

// A 256-colour palette index shown with `colors` colours (8 or 16): the
// nearest of them.
int degradeColor(int index, int colors);

// The text of a span as drawn: control characters and invalid bytes become
// U+FFFD; characters are kept while they fit in `room` cells. Returns the
// cells used.
int drawText(std::string_view text, int room, std::wstring& out);

}  // namespace orvex::tui
