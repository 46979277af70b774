// Styles rendered to spans; nothing here knows about terminals.
#include "tui/style.h"

namespace orvex::tui {

Attr Layer(const Attr& under, const Attr& over) {
  Attr a = under;
  // Flags are OR-ed, so `over` can switch one on but cannot clear one set in `under`.
  a.Bold = under.Bold || over.Bold;
  a.Faint = under.Faint || over.Faint;
  a.Reverse = under.Reverse || over.Reverse;
  // kNoColor in `over` means unset, so the colour of `under` stays.
  if (over.Fg != kNoColor)
    a.Fg = over.Fg;
  if (over.Bg != kNoColor)
    a.Bg = over.Bg;
  return a;
}

Span Render(const Style& style, std::string_view text) {
  Span s;
  s.A = style.A;
  // Both paddings must be zero or more: the cast would turn -1 into a huge count.
  s.Text.reserve(text.size() + static_cast<std::size_t>(style.PadLeft + style.PadRight));
  s.Text.append(static_cast<std::size_t>(style.PadLeft), ' ');
  s.Text.append(text);
  s.Text.append(static_cast<std::size_t>(style.PadRight), ' ');
  return s;
}

void RenderTo(Line& line, const Style& style, std::string_view text) {
  line.push_back(Render(style, text));
}

std::string PlainText(const Line& line) {
  std::string out;
  for (const Span& s : line)
    out += s.Text;
  return out;
}

std::string PlainText(const Frame& frame) {
  std::string out;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The separator goes before each line but the first, so lines "a", "" and "b" give "a\n\nb".
    if (i > 0)
      out.push_back('\n');
    for (const Span& s : frame[i])
      out += s.Text;
  }
  return out;
}

}  // namespace orvex::tui
