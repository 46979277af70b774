// Text styles of the browser and the styled spans that the model's screen is
// made of. A style is a set of attributes plus blank columns of padding; the
// backend maps the attributes onto the terminal, the tests read them back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::tui {

inline constexpr int kNoColor = -1;

// What a span of text looks like. Colours are 256-colour palette indexes.
struct Attr {
  bool Bold = false;
  bool Faint = false;
  bool Reverse = false;
  int Fg = kNoColor;
  int Bg = kNoColor;

  bool operator==(const Attr&) const = default;
};

// Attributes plus blank columns on the left and the right.
struct Style {
  Attr A;
  int PadLeft = 0;
  int PadRight = 0;

  Style& Bold(bool on = true) { return A.Bold = on, *this; }
  Style& Faint(bool on = true) { return A.Faint = on, *this; }
  Style& Reverse(bool on = true) { return A.Reverse = on, *this; }
  Style& Foreground(int color) { return A.Fg = color, *this; }
  Style& Background(int color) { return A.Bg = color, *this; }
  Style& Padding(int left, int right) { return PadLeft = left, PadRight = right, *this; }
};

struct Span {
  std::string Text;
  Attr A;

  bool operator==(const Span&) const = default;
};

using Line = std::vector<Span>;
using Frame = std::vector<Line>;

// Attributes of `over` that are set win over those of `under`.
Attr Layer(const Attr& under, const Attr& over);

// text with the style's padding, as one span.
Span Render(const Style& style, std::string_view text);
// Appends the rendered text to line.
void RenderTo(Line& line, const Style& style, std::string_view text);

// The plain text of a line: its spans' texts joined.
std::string PlainText(const Line& line);
// The plain text of a frame: its lines joined by line feeds, none after the last.
std::string PlainText(const Frame& frame);

}  // namespace orvex::tui
