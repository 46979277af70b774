// The messages the event loop hands to the browser and the commands it gets
// back. Keys carry the names the browser and the widgets compare ("enter",
// "tab", "ctrl+c", "up", "pgdown", or the typed character itself).
#pragma once

#include <string>
#include <variant>

namespace orvex::tui {

enum class KeyKind {
  Runes,  // printable text typed by the user; Name is that text
  Enter,
  Esc,
  Other,  // a named key: "tab", "up", "ctrl+a", "alt+x", ...
};

struct KeyMsg {
  std::string Name;
  KeyKind Kind = KeyKind::Other;
};

struct SizeMsg {
  int Width = 0;
  int Height = 0;
};

using Msg = std::variant<std::monostate, KeyMsg, SizeMsg>;

enum class Cmd { None, Quit };

// A key message with the kind its name implies ("enter", "esc", printable text).
KeyMsg Key(std::string name);

}  // namespace orvex::tui
