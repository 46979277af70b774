// The bar chart on a fixed width: eighths in UTF-8, '#' in ASCII, colour
// only around bars, values beside the bars, and no line wider than asked.
#include "report/chart.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace orvex::report {
namespace {

// The largest value, 250000, sets the scale for both directions, so out and in bars can be
// compared with each other.
const Chart kChart{.Title = "EUR by month",
                   .Digits = 2,
                   .Bars = {{"2024-01", 100000, 250000}, {"2024-02", 3100, 0}}};

TEST(Chart, Styles) {
  struct Case {
    std::string name;
    ChartStyle style;
    std::vector<std::string> want;
  };
  // clang-format off
  const Case cases[] = {
      {"UTF-8, 40 columns", {.Width = 40, .UTF8 = true}, {
          "EUR by month",
          "2024-01  out ███████▋ 1000.00",
          "         in  ███████████████████ 2500.00",
          "2024-02  out ▎ 31.00",
          "         in  0.00"}},
      {"ASCII", {.Width = 40, .UTF8 = false}, {
          "EUR by month",
          "2024-01  out ######## 1000.00",
          "         in  ################### 2500.00",
          "2024-02  out # 31.00",
          "         in  0.00"}},
      {"colour", {.Width = 40, .UTF8 = false, .Colour = true}, {
          "EUR by month",
          "2024-01  out \x1b[31m########\x1b[0m 1000.00",
          "         in  \x1b[32m###################\x1b[0m 2500.00",
          "2024-02  out \x1b[31m#\x1b[0m 31.00",
          "         in  0.00"}},
      {"too narrow still draws", {.Width = 10, .UTF8 = false}, {
          "EUR by month",
          "2024-01  out # 1000.00",
          "         in  # 2500.00",
          "2024-02  out # 31.00",
          "         in  0.00"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = RenderChart(kChart, c.style);
    EXPECT_EQ(lines, c.want);
    // Colour codes would be counted as characters, and at width 10 the labels and values alone are
    // wider than the line. Runes are counted because a block character takes three bytes.
    if (!c.style.Colour && c.style.Width >= 40) {
      for (const auto& l : lines)
        EXPECT_LE(RuneCount(l), static_cast<std::size_t>(c.style.Width)) << l;
    }
  }
}

}  // namespace
}  // namespace orvex::report
