// The browser's key decoding on raw terminal bytes: ncurses, set up as the
// backend sets it up (xterm-256color, UTF-8, keypad on), decodes the bytes
// from a pipe into key codes and text bytes, TextBytes puts the text
// together, and decodeKey names each.
// Properties: no crash; no more keys than bytes; every named key is valid UTF-8 without control
// characters, so no name can reach the screen as an escape sequence; typed
// text is one printable character, the one read; every other name is one of
// the browser's key names; decodeKey alone agrees on any 32-bit value.
// Input: the bytes a terminal would send.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include "common.h"
#include "tui/terminal_testing.h"

namespace {

using namespace orvex::fuzz;
using orvex::tui::KeyKind;
using orvex::tui::KeyMsg;

const std::set<std::string>& keyNames() {
  static const std::set<std::string> kNames = [] {
    std::set<std::string> n = {"up",     "down",    "left",      "right",     "home",
                               "end",    "pgup",    "pgdown",    "backspace", "delete",
                               "insert", "enter",   "shift+tab", "tab",       "esc",
                               "ctrl+@", "ctrl+\\", "ctrl+]",    "ctrl+^",    "ctrl+_"};
    for (int f = 1; f <= 12; f++)
      n.insert("f" + std::to_string(f));
    for (char c = 'a'; c <= 'z'; c++)
      n.insert(std::string("ctrl+") + c);
    return n;
  }();
  return kNames;
}

void checkKey(const KeyMsg& k, bool keyCode, unsigned ch) {
  const std::string what = (keyCode ? "key code " : "character ") + std::to_string(ch);
  if (k.Name.empty())
    return;
  CHECK(ValidUTF8(k.Name), what + " named " + Show(k.Name));
  for (char32_t c : Decode(k.Name))
    CHECK(c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0), what + " named " + Show(k.Name));
  CHECK((k.Kind == KeyKind::Enter) == (k.Name == "enter"), what + ": kind of " + Show(k.Name));
  CHECK((k.Kind == KeyKind::Esc) == (k.Name == "esc"), what + ": kind of " + Show(k.Name));
  if (k.Kind == KeyKind::Runes) {
    std::string text;
    Encode(text, ch);
    CHECK(!keyCode && k.Name == text, what + " typed as " + Show(k.Name));
    return;
  }
  CHECK(keyNames().count(k.Name) == 1, what + " named " + Show(k.Name));
}

// One screen for the whole run, reading the pipe's far end.
struct terminal {
  int in = -1;
  bool ok = false;
  terminal() {
    int fds[2];
    if (::pipe(fds) != 0)
      return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
    FILE* input = ::fdopen(fds[0], "r");
    FILE* output = std::fopen("/dev/null", "w");
    SCREEN* screen = input && output ? newterm("xterm-256color", output, input) : nullptr;
    if (screen == nullptr)
      return;
    set_term(screen);
    raw();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(1);  // an unfinished sequence at the end of an input costs little
    in = fds[1];
    ok = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)  // within what the pipe holds without a reader
    return 0;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    unsigned ch;
    std::memcpy(&ch, data + i, sizeof ch);
    checkKey(orvex::tui::decodeKey(false, ch), false, ch);
    checkKey(orvex::tui::decodeKey(true, ch), true, ch);
  }
  static terminal term;
  if (!term.ok || size == 0)
    return 0;
  CHECK(::write(term.in, data, size) == static_cast<ssize_t>(size), "write to the pipe");
  // Counted over the run: ncurses may hold back the end of one input's
  // unfinished sequence and give it with the next.
  static size_t bytes = 0, keys = 0;
  bytes += size;
  // As the backend reads: ncurses decodes the special keys, TextBytes the text.
  static orvex::tui::TextBytes text;
  for (;;) {
    const int c = wgetch(stdscr);
    if (c == ERR)
      break;
    const bool keyCode = c >= KEY_MIN;
    std::optional<char32_t> ch;
    if (keyCode) {
      text.Reset();
      ch = static_cast<char32_t>(c);
    } else {
      ch = text.Feed(static_cast<unsigned char>(c));
    }
    if (!ch)
      continue;
    checkKey(orvex::tui::decodeKey(keyCode, *ch), keyCode, *ch);
    CHECK(++keys <= bytes, "more keys than bytes");
  }
  return 0;
}
