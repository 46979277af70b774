// Cell widths through utf8proc, with an ASCII fast path for the common case.
#include "tui/cellwidth.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace orvex::tui {

namespace {

// Three bytes in UTF-8 but one cell on screen; the cutting below relies on that one cell.
constexpr std::string_view kEllipsis = "…";

// True when each byte is one cell, from blank to tilde. Empty text passes too.
bool IsPlainASCII(std::string_view text) {
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F)
      return false;
  }
  return true;
}

}  // namespace

int CellWidth(char32_t c) {
  // Asked first, because utf8proc gives control characters no width.
  if (IsControl(c))
    return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
}

int StringWidth(std::string_view text) {
  if (IsPlainASCII(text))
    return static_cast<int>(text.size());
  int w = 0;
  // DecodeRune moves pos forward, so the loop needs no step of its own.
  for (std::size_t pos = 0; pos < text.size();)
    w += CellWidth(DecodeRune(text, pos));
  return w;
}

void FitTo(std::string& out, std::string_view text, int width) {
  if (width <= 0)
    return;
  const auto cells = static_cast<std::size_t>(width);
  if (IsPlainASCII(text)) {
    if (text.size() <= cells) {
      out.append(text);
      out.append(cells - text.size(), ' ');
    } else {
      // width is at least 1 here, so this cannot wrap; at 1 only the ellipsis is written.
      out.append(text.substr(0, cells - 1));
      out.append(kEllipsis);
    }
    return;
  }
  if (const int total = StringWidth(text); total <= width) {
    out.append(text);
    out.append(static_cast<std::size_t>(width - total), ' ');
    return;
  }
  // Keep what fits in width-1 cells, leaving one for the ellipsis.
  const int room = width - 1;
  int used = 0;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const int w = CellWidth(DecodeRune(text, pos));
    if (used + w > room)
      break;
    used += w;
    // Zero-width characters still pass when the room is used up, so accents stay with their
    // letter.
    end = pos;
  }
  out.append(text.substr(0, end));
  out.append(kEllipsis);
  // Three wide characters in width 4 keep one (2 cells), the ellipsis and one blank.
  out.append(static_cast<std::size_t>(room - used), ' ');
}

std::string Fit(std::string_view text, int width) {
  std::string out;
  FitTo(out, text, width);
  return out;
}

}  // namespace orvex::tui
