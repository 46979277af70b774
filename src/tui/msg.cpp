// Building key messages from names, for the backend and for tests.
#include "tui/msg.h"

#include "base/utf8.h"
#include "tui/cellwidth.h"

namespace orvex::tui {

KeyMsg Key(std::string name) {
  KeyMsg k;
  if (name == "enter") {
    k.Kind = KeyKind::Enter;
  } else if (name == "esc") {
    k.Kind = KeyKind::Esc;
  } else if (!name.empty()) {
    std::size_t pos = 0;
    bool valid = false;
    const char32_t c = DecodeRune(name, pos, &valid);
    k.Kind = valid && pos == name.size() && !IsControl(c) ? KeyKind::Runes : KeyKind::Other;
  }
  k.Name = std::move(name);
  return k;
}

}  // namespace orvex::tui
