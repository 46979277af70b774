// Widths of text in terminal cells, and cutting text to a number of cells.
// Wide characters count two cells, combining and other zero-width characters
// none. Control characters count one: the backend draws each as one visible
// replacement character, so the layout measured here is the one on screen.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace orvex::tui {

// Cells taken by one code point on screen.
int CellWidth(char32_t c);

// Cells taken by text (invalid UTF-8 bytes count one each, like U+FFFD).
int StringWidth(std::string_view text);

// text drawn in exactly `width` cells: cut with a trailing "…" when it does
// not fit, filled with blanks when it is shorter. Zero-width characters stay
// with the character before them.
std::string Fit(std::string_view text, int width);
// The same, appended to out.
void FitTo(std::string& out, std::string_view text, int width);

}  // namespace orvex::tui
