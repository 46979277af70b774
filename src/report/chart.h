// Horizontal bar charts of spending and income per period for a terminal:
// one chart per currency, bars scaled to the width given, each bar followed
// by its value so the chart reads without colour. Pure: the caller decides
// the width, whether the terminal takes UTF-8 and whether to colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex::report {

struct ChartBar {
  std::string Label;  // the period
  int64_t Out = 0;    // spending, positive
  int64_t In = 0;     // income, positive
};

struct Chart {
  std::string Title;
  int Digits = 0;
  std::vector<ChartBar> Bars;
};

struct ChartStyle {
  int Width = 80;    // columns of the whole line
  bool UTF8 = true;  // block characters with eighths, else '#'
  bool Colour = false;
};

// The chart's lines, without line feeds: the title, then an "out" and an
// "in" line per bar. No line is wider than the width (a width too small for
// the labels and values still gets bars of one column).
std::vector<std::string> RenderChart(const Chart& chart, const ChartStyle& style);

}  // namespace orvex::report
