// Bar lengths are computed in eighths of a column with integer arithmetic
// (128-bit products), so amounts never pass through floating point.
#include "report/chart.h"

#include <algorithm>
#include <string_view>

#include "model/model.h"

namespace orvex::report {

namespace {

constexpr std::string_view kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr std::string_view kFull = "█";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

__extension__ typedef __int128 int128;

// value / max of `columns`, rounded, in units of 1/`steps` column; a value
// above zero gets at least one step.
int64_t scaled(int64_t value, int64_t max, int columns, int steps) {
  if (value <= 0 || max <= 0)
    return 0;
  const int128 units = static_cast<int128>(value) * columns * steps;
  const int64_t n = static_cast<int64_t>((units + max / 2) / max);
  return std::max<int64_t>(n, 1);
}

std::string bar(int64_t value, int64_t max, int columns, const ChartStyle& style) {
  std::string out;
  if (style.UTF8) {
    const int64_t eighths = scaled(value, max, columns, 8);
    for (int64_t i = 0; i < eighths / 8; ++i)
      out += kFull;
    out += kEighths[eighths % 8];
  } else {
    out.append(static_cast<std::size_t>(scaled(value, max, columns, 1)), '#');
  }
  return out;
}

}  // namespace

std::vector<std::string> RenderChart(const Chart& chart, const ChartStyle& style) {
  std::vector<std::string> lines{chart.Title};
  std::size_t labelWidth = 0;
  std::size_t valueWidth = 0;
  int64_t max = 0;
  for (const ChartBar& b : chart.Bars) {
    labelWidth = std::max(labelWidth, b.Label.size());
    for (int64_t v : {b.Out, b.In}) {
      valueWidth = std::max(valueWidth, model::FormatMinor(v, chart.Digits).size());
      max = std::max(max, v);
    }
  }
  // label, two spaces, "out " or "in  ", the bar, a space, the value
  const int fixed = static_cast<int>(labelWidth + 2 + 4 + 1 + valueWidth);
  const int columns = std::max(1, style.Width - fixed);
  for (const ChartBar& b : chart.Bars) {
    for (bool out : {true, false}) {
      const int64_t v = out ? b.Out : b.In;
      std::string line = out ? b.Label : "";
      line.resize(labelWidth + 2, ' ');
      line += out ? "out " : "in  ";
      const std::string drawn = bar(v, max, columns, style);
      if (style.Colour && !drawn.empty()) {
        line += out ? kRed : kGreen;
        line += drawn;
        line += kReset;
      } else {
        line += drawn;
      }
      if (!drawn.empty())
        line += ' ';
      line += model::FormatMinor(v, chart.Digits);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace orvex::report
