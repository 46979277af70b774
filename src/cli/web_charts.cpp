// The charts page: SVG drawn on the server from the report's records, each
// bar, point and band a link to the rows it sums, so that the charts are
// read and followed without a script. Spending by tag per month (stacked),
// income against spending, balances over time and the flow from income to
// spending, one set per currency.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "cli/outputs.h"
#include "cli/web.h"
#include "model/model.h"
#include "report/byperiod.h"

namespace orvex::cli {

namespace {

// Used with an index modulo its size, so the eleventh entry takes the first colour again. The
// order must stay that of the swatch classes c0 to c9 in the stylesheet, which the legends name by
// the same index.
constexpr std::string_view kPalette[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                         "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
// The grey for what has no tag of its own: the pooled small tags of the spending chart and the
// balancing node of the flow.
constexpr std::string_view kOther = "#8c8c8c";
constexpr std::string_view kIn = "#59a14f";
constexpr std::string_view kOut = "#e15759";
constexpr std::size_t kTopTags = 8;
// In SVG units. The margins leave a plot 760 - 80 - 20 = 660 wide and 260 - 16 - 40 = 204 high;
// the left one holds the amounts, the bottom one the months.
constexpr double kW = 760, kH = 260, kLeft = 80, kRight = 20, kTop = 16, kBottom = 40;

const auto& str = jsonText;
const auto& param = webParam;

// Escaped twice for two readers: queryString escapes the values for the URL, htmlText then escapes
// the result for the attribute. Callers put it into href as it is.
std::string rowsHref(const WebParams& p) {
  return htmlText("/transactions" + queryString(p));
}

// The rows of one tag (empty: every tag) and currency between two dates,
// transfers left out as the report leaves them out.
WebParams rows(const WebParams& base, std::string_view tag, std::string_view currency,
               std::string_view from, std::string_view to, bool transfers = false) {
  // Starts empty instead of copying base, so that the page's own period or other parameters do not
  // mix with the dates set here. The account alone is carried over.
  WebParams p;
  if (auto a = param(base, "account"); !a.empty())
    p["account"] = a;
  // Without the parameter the listing is not narrowed by tag, which is how an empty tag comes to
  // mean all of them.
  if (!tag.empty())
    p["tag"] = tag;
  p["currency"] = currency;
  // The balances pass true, since a transfer moves an account's balance although it is neither
  // income nor spending.
  if (!transfers)
    p["transfers"] = "false";
  p["from"] = from;
  p["to"] = to;
  return p;
}

// The first and last day of a month bucket (2024-03), within the range.
std::pair<std::string, std::string> monthSpan(const std::string& month,
                                              const report::Period& range) {
  // The result is cut to the range, so a link at its edge lists no rows the chart left out. For
  // 2024-03 in a range from 2024-03-10 to 2024-04-05 this gives 2024-03-10 to 2024-03-31.
  auto span = report::ParsePeriod(month, report::Today());
  std::string from = span ? span->From : month + "-01";
  std::string to = span ? span->To : month + "-31";
  // Comparing as text is enough, because dates written as year, month and day sort in calendar
  // order.
  if (!range.From.empty())
    from = std::max(from, range.From);
  if (!range.To.empty())
    to = std::min(to, range.To);
  return {from, to};
}

// A round step for about five grid lines up to max.
double niceStep(double max) {
  // The logarithm below has no finite value for zero, and a step of zero would keep grid's loop
  // from advancing.
  if (max <= 0)
    return 1;
  // For a max of 1200 the raw step is 240 and its power of ten 100; 1 and 2 times 100 are too
  // small, so 250 is returned. The step is rounded up, which keeps the lines at about five or
  // fewer.
  const double raw = max / 5;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * mag)
      return m * mag;
  }
  // The raw step lies below ten times its power of ten, so this is reached only if rounding in the
  // logarithm put that power too low.
  return 10 * mag;
}

// Leaves the svg element open: each chart adds its shapes and closes it. The label is escaped
// here, so callers pass plain text.
std::string svgOpen(std::string_view label, double h = kH) {
  return fmt::format(
      "<svg class=\"chart\" viewBox=\"0 0 {} {}\" role=\"img\" aria-label=\"{}\" "
      "xmlns=\"http://www.w3.org/2000/svg\">\n",
      kW, h, htmlText(label));
}

// Horizontal grid lines and their amounts from lo to hi; y maps a value.
template <class Y>
std::string grid(double lo, double hi, int digits, Y y) {
  std::string out;
  // The lower limit of 1 keeps the step positive for a flat range.
  const double step = niceStep(std::max(hi - lo, 1.0));
  // Begins at the first multiple of the step not below lo, so that zero falls on a line when the
  // range spans it: with lo -300 and a step of 250 the first line is at -250. The small allowance
  // at the end keeps a line at hi that repeated addition has pushed slightly past it.
  for (double v = std::ceil(lo / step) * step; v <= hi + step / 1000; v += step) {
    out += fmt::format(
        "<line class=\"grid\" x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:.1f}\" y2=\"{:.1f}\"/>"
        "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>\n",
        kLeft, kW - kRight, y(v), y(v), kLeft - 6, y(v) + 4,
        htmlText(model::FormatMinor(static_cast<int64_t>(std::llround(v)), digits)));
  }
  return out;
}

std::string monthLabels(const std::vector<std::string>& months, double slot, double h = kH) {
  std::string out;
  // Thins the labels in long ranges. Integer division gives 1 up to 23 months, 2 for 24 to 35, and
  // 20 for 240, which leaves twelve labels.
  const std::size_t every = std::max<std::size_t>(1, months.size() / 12);
  for (std::size_t i = 0; i < months.size(); i += every) {
    out += fmt::format(
        "<text class=\"axis\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}"
        "</text>\n",
        kLeft + slot * (static_cast<double>(i) + 0.5), h - kBottom + 18, htmlText(months[i]));
  }
  return out;
}

// The frame of a bar chart of months: its section, heading, grid and
// scale, from zero to a little above max.
struct BarFrame {
  // With twelve months, 660 / 12 = 55 units.
  double Slot = 0;     // the width of one month
  // Must be above zero, as Y divides by it; barFrame sees to that.
  double Ceiling = 1;  // the value at the top
  // The chart adds to this text and has to close both the svg and the section.
  std::string Out;     // the section so far, the SVG open
  // SVG counts y downwards, so zero maps to 220 near the bottom and Ceiling to 16 at the top.
  double Y(double v) const { return kH - kBottom - v / Ceiling * (kH - kTop - kBottom); }
};

BarFrame barFrame(std::string_view id, const std::string& currency, std::string_view title,
                  std::size_t months, int64_t max, int digits) {
  BarFrame f;
  // Counting no months as one avoids a division by zero.
  f.Slot = (kW - kLeft - kRight) / static_cast<double>(std::max<std::size_t>(months, 1));
  // For a max of 1000 the step is 200, a fifth of it 40, and the ceiling 1040, so the tallest bar
  // ends just below the top. The limit of 1 covers a chart without amounts.
  f.Ceiling = std::max(static_cast<double>(max) + niceStep(static_cast<double>(max)) * 0.2, 1.0);
  // The title goes into the heading unescaped, so it has to be plain fixed text, as both callers
  // pass.
  f.Out = fmt::format("<section class=\"figure\" id=\"{}-{}\"><h2>{}: {}</h2>\n", id,
                      htmlText(currency), htmlText(currency), title);
  f.Out += svgOpen(fmt::format("{} {}", currency, title));
  // Needs Slot and Ceiling settled first. The lambda refers to this local frame and is used only
  // during the call; callers make their own for the frame they receive.
  f.Out += grid(0, f.Ceiling, digits, [&f](double v) { return f.Y(v); });
  return f;
}

// Amounts in the currency's minor units. Spending is kept in Out as a positive number, which the
// charts use directly as a height.
struct Sum {
  int64_t In = 0, Out = 0, Count = 0;
};

// The records of one currency: per month and tag, and per tag.
struct CurrencyData {
  int Digits = 2;
  // The map's text order is calendar order for keys such as 2024-03.
  std::map<std::string, std::map<std::string, Sum>> ByMonth;  // month → tag → sums
  std::map<std::string, Sum> ByTag;
};

// Draws one stack per month, its segments in the same tag order throughout so that a tag can be
// followed from month to month. The colours come from the caller, which shares them with the flow
// chart, and the map must have an entry for each tag in ByTag, as at() throws otherwise.
std::string stackedSpending(const std::string& currency, const CurrencyData& d,
                            const std::vector<std::string>& months, const WebParams& base,
                            const report::Period& range, const std::map<std::string, int>& colour) {
  // The tags that spent most get colours of their own; the rest are "other".
  std::vector<std::pair<int64_t, std::string>> spent;
  // Amounts are negated so that a plain ascending sort puts the largest first and breaks ties by
  // tag name, which keeps the choice of top tags stable.
  for (const auto& [tag, s] : d.ByTag) {
    if (s.Out > 0)
      spent.emplace_back(-s.Out, tag);
  }
  std::sort(spent.begin(), spent.end());
  std::vector<std::string> top;
  for (std::size_t i = 0; i < spent.size() && i < kTopTags; ++i)
    top.push_back(spent[i].second);
  // The scale follows the highest stack of the months shown, with all tags counted, because the
  // pooled ones are drawn too.
  int64_t max = 0;
  for (const auto& m : months) {
    int64_t total = 0;
    if (auto it = d.ByMonth.find(m); it != d.ByMonth.end()) {
      for (const auto& [tag, s] : it->second)
        total += s.Out;
    }
    max = std::max(max, total);
  }
  BarFrame frame =
      barFrame("spending", currency, "spending by tag per month", months.size(), max, d.Digits);
  const double slot = frame.Slot;
  auto y = [&frame](double v) { return frame.Y(v); };
  std::string& out = frame.Out;
  for (std::size_t i = 0; i < months.size(); ++i) {
    const auto it = d.ByMonth.find(months[i]);
    // A month without records leaves its slot empty; its place on the axis remains.
    if (it == d.ByMonth.end())
      continue;
    const auto [from, to] = monthSpan(months[i], range);
    double acc = 0;
    int64_t other = 0;
    // Draws on top of what was drawn before: acc is the height reached so far in this month and
    // grows with each call, so the order of calls is the order of the stack. With 300 stacked, a
    // value of 200 spans 300 to 500.
    auto segment = [&](std::string_view tag, int64_t v, std::string_view fill, const WebParams& p,
                       std::string_view label) {
      // y0 is the lower edge and has the larger coordinate, so y1 is the rectangle's top and y0 -
      // y1 its height. The height is at least 0.5, so that a tiny amount can still be seen.
      const double y0 = y(acc), y1 = y(acc + static_cast<double>(v));
      acc += static_cast<double>(v);
      // The bar takes the middle 70 percent of its slot: in a slot of 55 units it starts 8.25 in
      // and is 38.5 wide.
      out += fmt::format(
          "<a href=\"{}\" class=\"bar\" data-chart=\"spending\" data-tag=\"{}\" "
          "data-period=\"{}\" data-minor=\"{}\"><rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
          "height=\"{:.1f}\" fill=\"{}\"><title>{} {}: {} {}</title></rect></a>\n",
          rowsHref(p), htmlText(tag), htmlText(months[i]), v, kLeft + slot * (i + 0.15), y1,
          slot * 0.7, std::max(y0 - y1, 0.5), fill, htmlText(label), htmlText(months[i]),
          htmlText(model::FormatMinor(v, d.Digits)), htmlText(currency));
    };
    for (const auto& tag : top) {
      auto s = it->second.find(tag);
      if (s == it->second.end() || s->second.Out <= 0)
        continue;
      segment(tag, s->second.Out, kPalette[colour.at(tag) % std::size(kPalette)],
              withDirection(rows(base, tag, currency, from, to), "out"), tag);
    }
    // Gathers what the loop above did not draw, so that the stack reaches the month's full
    // spending. It is drawn last and ends up on top.
    for (const auto& [tag, s] : it->second) {
      if (std::find(top.begin(), top.end(), tag) == top.end())
        other += s.Out;
    }
    if (other > 0)
      segment("", other, kOther, withDirection(rows(base, "", currency, from, to), "out"),
              "other tags");
  }
  out += monthLabels(months, slot);
  out += "</svg>\n<ul class=\"legend\">";
  // Legend amounts are sums over the whole period and its links span the whole range, unlike the
  // bars, which stand for one month.
  for (const auto& tag : top) {
    const auto& s = d.ByTag.at(tag);
    out +=
        fmt::format("<li><span class=\"swatch c{}\"></span><a href=\"{}\">{}</a> {}</li>",
                    colour.at(tag) % std::size(kPalette),
                    rowsHref(withDirection(rows(base, tag, currency, range.From, range.To), "out")),
                    htmlText(tag), htmlText(model::FormatMinor(s.Out, d.Digits)));
  }
  return out + "</ul></section>\n";
}

// Draws two bars side by side per month. The per-tag sums are added up first, as the records come
// split by tag.
std::string incomeAgainstSpending(const std::string& currency, const CurrencyData& d,
                                  const std::vector<std::string>& months, const WebParams& base,
                                  const report::Period& range) {
  int64_t max = 0;
  std::map<std::string, Sum> perMonth;
  for (const auto& [m, tags] : d.ByMonth) {
    Sum& s = perMonth[m];
    for (const auto& [tag, t] : tags) {
      s.In += t.In;
      s.Out += t.Out;
    }
    // Bars stand next to each other and are not stacked, so the scale needs the larger single
    // side, not their sum.
    max = std::max({max, s.In, s.Out});
  }
  BarFrame frame =
      barFrame("income", currency, "income against spending", months.size(), max, d.Digits);
  const double slot = frame.Slot;
  auto y = [&frame](double v) { return frame.Y(v); };
  std::string& out = frame.Out;
  for (std::size_t i = 0; i < months.size(); ++i) {
    auto it = perMonth.find(months[i]);
    if (it == perMonth.end())
      continue;
    const auto [from, to] = monthSpan(months[i], range);
    const WebParams p = rows(base, "", currency, from, to);
    // Places the pair within the slot: income starts at 0.1 and spending at 0.5 of its width. At
    // 0.38 wide each, they leave a gap of 0.02 between them.
    int side = 0;
    // The kind is both the data attribute and the direction given to withDirection, so it has to
    // stay "in" or "out"; the wording shown to the reader is chosen separately.
    for (auto [kind, v, fill] :
         {std::tuple{"in", it->second.In, kIn}, std::tuple{"out", it->second.Out, kOut}}) {
      out += fmt::format(
          "<a href=\"{}\" class=\"bar\" data-chart=\"income\" data-kind=\"{}\" "
          "data-period=\"{}\" data-minor=\"{}\"><rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
          "height=\"{:.1f}\" fill=\"{}\"><title>{} {}: {} {}</title></rect></a>\n",
          rowsHref(withDirection(p, kind)), kind, htmlText(months[i]), v,
          kLeft + slot * (i + 0.1 + 0.4 * side), y(static_cast<double>(v)), slot * 0.38,
          std::max(y(0) - y(static_cast<double>(v)), 0.5), fill,
          kind == std::string_view("in") ? "income" : "spending", htmlText(months[i]),
          htmlText(model::FormatMinor(v, d.Digits)), htmlText(currency));
      ++side;
    }
  }
  out += monthLabels(months, slot);
  return out +
         "</svg>\n<ul class=\"legend\"><li><span class=\"swatch in\"></span>income</li>"
         "<li><span class=\"swatch out\"></span>spending</li></ul></section>\n";
}

struct Line {
  std::string Slug;             // empty: all accounts of the currency together
  // Matches the list of months by index, so it must not be longer than that list.
  std::vector<int64_t> Points;  // the balance at the end of each month
};

// Draws one line per account and, if the caller added it, one for their total. Unlike the bar
// charts this one may go below zero, so it has a scale of its own instead of a BarFrame.
std::string balances(const std::string& currency, int digits, const std::vector<Line>& lines,
                     const std::vector<std::string>& months, const WebParams& base,
                     const report::Period& range) {
  // Starting from 0 and 1 keeps the zero line in view and the range at least 1, so the scale does
  // not divide by zero.
  double lo = 0, hi = 1;
  for (const Line& l : lines) {
    for (int64_t v : l.Points) {
      lo = std::min(lo, static_cast<double>(v));
      hi = std::max(hi, static_cast<double>(v));
    }
  }
  // For balances from -500 to 1000 the step is 500 and the padding 100, giving -600 to 1100.
  // Without negative balances the axis starts exactly at zero.
  const double pad = niceStep(hi - lo) * 0.2;
  hi += pad;
  lo = lo < 0 ? lo - pad : 0;
  const double slot =
      (kW - kLeft - kRight) / static_cast<double>(std::max<std::size_t>(months.size(), 1));
  // Captures lo and hi by reference and relies on the padding already being added.
  auto y = [&](double v) { return kH - kBottom - (v - lo) / (hi - lo) * (kH - kTop - kBottom); };
  std::string out = fmt::format(
      "<section class=\"figure\" id=\"balances-{}\"><h2>{}: balances "
      "over time</h2>\n",
      htmlText(currency), htmlText(currency));
  out += svgOpen(currency + " balances at the end of each month");
  out += grid(lo, hi, digits, y);
  std::string legend;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    // Colours go by position in the list. The total has a fixed dark stroke and comes last, so it
    // does not shift the colours of the accounts.
    const std::string_view stroke =
        l.Slug.empty() ? std::string_view("#222") : kPalette[li % std::size(kPalette)];
    // The line is written before its circles because SVG paints in document order; this way the
    // points lie on top and can be clicked.
    std::string points;
    for (std::size_t i = 0; i < l.Points.size(); ++i)
      points += fmt::format("{:.1f},{:.1f} ", kLeft + slot * (i + 0.5),
                            y(static_cast<double>(l.Points[i])));
    out += fmt::format("<polyline class=\"{}\" fill=\"none\" stroke=\"{}\" points=\"{}\"/>\n",
                       l.Slug.empty() ? "line total" : "line", stroke, points);
    for (std::size_t i = 0; i < l.Points.size(); ++i) {
      const auto [from, to] = monthSpan(months[i], range);
      // Transfers are included here, since they are part of how the balance came about.
      WebParams p = rows(base, "", currency, from, to, true);
      if (!l.Slug.empty())
        p["account"] = l.Slug;
      out += fmt::format(
          "<a href=\"{}\" class=\"point\" data-chart=\"balance\" data-account=\"{}\" "
          "data-period=\"{}\" data-minor=\"{}\"><circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" "
          "fill=\"{}\"><title>{} {}: {} {}</title></circle></a>\n",
          rowsHref(p), htmlText(l.Slug), htmlText(months[i]), l.Points[i], kLeft + slot * (i + 0.5),
          y(static_cast<double>(l.Points[i])), stroke,
          htmlText(l.Slug.empty() ? "all accounts" : l.Slug), htmlText(months[i]),
          htmlText(model::FormatMinor(l.Points[i], digits)), htmlText(currency));
    }
    // Shows the last point, which is the balance at the end of the newest month drawn. Without
    // months there is no amount.
    legend +=
        fmt::format("<li><span class=\"swatch {}\"></span>{} {}</li>",
                    l.Slug.empty() ? "total" : fmt::format("c{}", li % std::size(kPalette)),
                    htmlText(l.Slug.empty() ? "all accounts" : l.Slug),
                    l.Points.empty() ? "" : htmlText(model::FormatMinor(l.Points.back(), digits)));
  }
  out += monthLabels(months, slot);
  return out + "</svg>\n<ul class=\"legend\">" + legend + "</ul></section>\n";
}

// Income tags on the left flow into the month's income, which flows out to
// the spending tags on the right (and to what was kept).
std::string flow(const std::string& currency, const CurrencyData& d, const WebParams& base,
                 const report::Period& range, const std::map<std::string, int>& colour) {
  // A tag with both income and spending appears on both sides, each time with that side's amount.
  std::vector<std::pair<std::string, int64_t>> in, out;
  int64_t totalIn = 0, totalOut = 0;
  for (const auto& [tag, s] : d.ByTag) {
    if (s.In > 0)
      in.emplace_back(tag, s.In), totalIn += s.In;
    if (s.Out > 0)
      out.emplace_back(tag, s.Out), totalOut += s.Out;
  }
  // Largest first. The balancing node is added after the sorting, so it stays at the bottom
  // whatever its size.
  auto bySize = [](const auto& a, const auto& b) { return a.second > b.second; };
  std::sort(in.begin(), in.end(), bySize);
  std::sort(out.begin(), out.end(), bySize);
  // What balances the two sides: kept, or taken from what was there.
  if (totalIn > totalOut)
    out.emplace_back("", totalIn - totalOut);
  else if (totalOut > totalIn)
    in.emplace_back("", totalOut - totalIn);
  // With the balancing node both sides add up to this. Income of 3000 against spending of 2000
  // gives a node of 1000 on the right and a whole of 3000.
  const int64_t whole = std::max(totalIn, totalOut);
  // Each node takes at least a label's height, so that small tags stay
  // readable beside large ones.
  const double gap = 4, nodeW = 14, labelH = 14, midX = kW / 2 - nodeW / 2, leftX = 170,
               rightX = kW - 170 - nodeW, usable = 240;
  // The whole is drawn 240 units high, so 3000 gives 0.08 units for each minor unit. Zero stands
  // in when there is nothing to draw.
  const double scale = whole > 0 ? usable / static_cast<double>(whole) : 0;
  // The height one side needs. It has to use the same spacing as the steps in side() below, or
  // nodes would run past the drawing.
  auto extent = [&](const std::vector<std::pair<std::string, int64_t>>& nodes) {
    double e = 0;
    for (const auto& n : nodes)
      e += std::max(static_cast<double>(n.second) * scale, labelH) + gap;
    return e;
  };
  // The height grows with the number of nodes instead of being kH, since many small tags at label
  // height need more room than their amounts do.
  const double h = kTop * 2 + std::max({extent(in), extent(out), usable});
  std::string svg = fmt::format(
      "<section class=\"figure\" id=\"flow-{}\"><h2>{}: from income to "
      "spending</h2>\n",
      htmlText(currency), htmlText(currency));
  svg += svgOpen(currency + " flow from income to spending tags", h);
  const double midH = static_cast<double>(whole) * scale;
  const double midY = (h - midH) / 2;
  svg += fmt::format(
      "<rect class=\"node\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" "
      "fill=\"#555\"><title>{}</title></rect>\n",
      midX, midY, nodeW, std::max(midH, 0.5), htmlText(model::FormatMinor(whole, d.Digits)));
  // Walks down two columns at once: y is the place of the outer node, at the place where its band
  // meets the middle bar. With a scale of 0.08 an amount of 50 is 4 units high; y moves on by 14 +
  // 4 = 18 to leave room for the label, while at moves by 4, so that the bands fill the middle bar
  // without gaps.
  auto side = [&](const std::vector<std::pair<std::string, int64_t>>& nodes, bool left) {
    double y = kTop, at = midY;
    for (const auto& [tag, v] : nodes) {
      const double nh = std::max(static_cast<double>(v) * scale, 0.5);
      // An empty tag is the balancing node: on the left it makes up for missing income, on the
      // right it is what was left over.
      const std::string label = !tag.empty() ? tag : left ? "from savings" : "kept";
      const std::string_view fill =
          tag.empty() ? kOther : kPalette[colour.at(tag) % std::size(kPalette)];
      const double x = left ? leftX : rightX;
      const double x0 = left ? leftX + nodeW : midX + nodeW, x1 = left ? midX : rightX;
      // The band is drawn from left to right on both sides, so ya is its height at the left end
      // and yb at the right. The outer node is the left end for income and the right end for
      // spending.
      const double ya = left ? y : at, yb = left ? at : y;
      // The balancing node stands for a difference, not for rows, so it has no link and is wrapped
      // in a plain group.
      const std::string href =
          tag.empty() ? ""
                      : rowsHref(withDirection(rows(base, tag, currency, range.From, range.To),
                                               left ? "in" : "out"));
      const std::string open = href.empty()
                                   ? "<g class=\"band\">"
                                   : fmt::format(
                                         "<a href=\"{}\" class=\"band\" data-chart=\"flow\" "
                                         "data-side=\"{}\" data-tag=\"{}\" "
                                         "data-minor=\"{}\">",
                                         href, left ? "in" : "out", htmlText(tag), v);
      svg += open;
      // Upper edge from left to right, down by the band's height, then the lower edge back. Both
      // control points sit halfway between the ends at the height of the end they belong to, so
      // the curve leaves and arrives level.
      svg += fmt::format(
          "<path d=\"M{0:.1f},{1:.1f} C{4:.1f},{1:.1f} {4:.1f},{2:.1f} {3:.1f},{2:.1f} "
          "L{3:.1f},{5:.1f} C{4:.1f},{5:.1f} {4:.1f},{6:.1f} {0:.1f},{6:.1f} Z\" fill=\"{7}\" "
          "fill-opacity=\"0.35\"/>",
          x0, ya, yb, x1, (x0 + x1) / 2, yb + nh, ya + nh, fill);
      svg += fmt::format(
          "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" fill=\"{}\">"
          "<title>{}: {} {}</title></rect>",
          x, y, nodeW, nh, fill, htmlText(label), htmlText(model::FormatMinor(v, d.Digits)),
          htmlText(currency));
      // Labels stand outside the nodes: to the left of income, ending at the node, and to the
      // right of spending.
      svg += fmt::format(
          "<text class=\"label\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"{}\">{} {}"
          "</text>",
          left ? x - 6 : x + nodeW + 6, y + std::max(nh, labelH) / 2 + 4, left ? "end" : "start",
          htmlText(label), htmlText(model::FormatMinor(v, d.Digits)));
      svg += href.empty() ? "</g>\n" : "</a>\n";
      y += std::max(nh, labelH) + gap;
      at += nh;
    }
  };
  // Both sides start at the top of the middle bar, since each adds up to the whole.
  side(in, true);
  side(out, false);
  return svg + "</svg></section>\n";
}

}  // namespace

// Settles the range, reads the report by month and the accounts, sorts both by currency, works out
// past balances and then draws the charts. A failed read ends the page with its error, so no chart
// is drawn from partial data.
Result<std::string> chartsPage(Workspace& ws, const WebParams& params, const WebOptions& web) {
  // A copy, because a default range may be written into it; the links and the form are then built
  // with that range.
  WebParams p = params;
  // Without a range: the twelve months up to the newest row.
  if (param(p, "from").empty() && param(p, "to").empty() && param(p, "period").empty() &&
      param(p, "month").empty()) {
    // Takes the first row the store hands out as the newest and stops there, within the chosen
    // account if there is one.
    std::string newest;
    auto read = ws.DB.EachTransaction({.AccountSlug = param(p, "account"), .Limit = 1},
                                      [&](const model::Transaction& t) {
                                        newest = t.Date;
                                        return false;
                                      });
    if (!read)
      return std::unexpected(read.error());
    // An index without rows leaves the date empty and the range unset. For a newest row on
    // 2024-03-15, eleven months back is 2023-04, so the range is 2023-04-01 to 2024-03-15, twelve
    // months with the last one partial.
    if (newest.size() >= 7) {
      auto first = stepPeriod(newest.substr(0, 7), -11);
      p["from"] = *first + "-01";
      p["to"] = newest;
    }
  }
  auto q = webQuery(p, report::Today());
  if (!q)
    return std::unexpected(q.error());
  if (auto known = knownAccount(ws, q->Filter.AccountSlug); !known)
    return std::unexpected(known.error());
  // Only the grouping differs from the page's query, so account and range still apply to the
  // report.
  WebQuery monthly = *q;
  monthly.By = "month";
  auto byMonth = webRecords(ws, "report", monthly);
  if (!byMonth)
    return std::unexpected(byMonth.error());
  // Read with an empty query; the loop that builds the lines narrows the accounts itself.
  auto accounts = webRecords(ws, "accounts", {});
  if (!accounts)
    return std::unexpected(accounts.error());

  std::map<std::string, CurrencyData> data;
  std::set<std::string> monthSet;
  for (const auto& r : *byMonth) {
    CurrencyData& d = data[str(r["currency"])];
    d.Digits = r["digits"].get<int>();
    const std::string month = str(r["period"]), tag = str(r["tag"]);
    monthSet.insert(month);
    // Amounts are added, not assigned, so records sharing a month and tag would be summed. The
    // second sum collects the tag over all months.
    Sum& s = d.ByMonth[month][tag];
    s.In += r["in_minor"].get<int64_t>();
    s.Out += r["out_minor"].get<int64_t>();
    s.Count += r["count"].get<int64_t>();
    Sum& t = d.ByTag[tag];
    t.In += r["in_minor"].get<int64_t>();
    t.Out += r["out_minor"].get<int64_t>();
    t.Count += r["count"].get<int64_t>();
  }
  // Every month of the range, those without rows too.
  std::vector<std::string> months;
  // With an open end there is no range to count through, so the months that have records are used.
  if (!q->Range.From.empty() && !q->Range.To.empty())
    months = report::BucketRange(q->Range.From, q->Range.To, report::Granularity::Month);
  else
    months.assign(monthSet.begin(), monthSet.end());
  // Keeps the newest 240 months, twenty years, which bounds the size of the page.
  if (months.size() > 240)
    months.erase(months.begin(), months.end() - 240);

  // Balances at each month's end: the balance now less what came after.
  std::map<std::string, std::map<std::string, int64_t>> after;  // slug → month → sum of the month
  std::map<std::string, const nlohmann::json*> accountBySlug;
  for (const auto& a : *accounts)
    accountBySlug[str(a["slug"])] = &a;
  if (!months.empty()) {
    // Has no end date on purpose: rows after the range are needed too, because the walk starts
    // from the present balance. Transfers are not filtered out, as they change balances.
    store::Filter rest{.AccountSlug = param(p, "account"), .From = months.front() + "-01"};
    auto read = ws.DB.EachTransaction(rest, [&](const model::Transaction& t) {
      after[t.AccountSlug][t.Date.substr(0, 7)] += t.AmountMinor;
      return true;
    });
    if (!read)
      return std::unexpected(read.error());
  }
  std::map<std::string, std::vector<Line>> lines;  // currency → lines
  std::map<std::string, int> lineDigits;
  for (const auto& a : *accounts) {
    const std::string slug = str(a["slug"]);
    if (!param(p, "account").empty() && slug != param(p, "account"))
      continue;
    const std::string currency = str(a["currency"]);
    Line l{.Slug = slug};
    int64_t balance = a["balance_minor"].get<int64_t>();
    // An account without rows since the first month gets an empty map here and so a level line.
    const auto& sums = after[slug];
    // Walk back from the newest month: a month's end is the balance less
    // what every later month added.
    std::vector<int64_t> back(months.size());
    // Takes off what came after the last month shown. With a balance of 1000, months up to March
    // and 300 added in April, March ends at 700.
    int64_t later = 0;
    for (const auto& [m, v] : sums) {
      if (!months.empty() && m > months.back())
        later += v;
    }
    int64_t at = balance - later;
    // Stores the balance before subtracting, as a month's own rows belong to its end. If March
    // ends at 700 and its rows sum to -100, February ends at 800; with February's sum at 200,
    // January ends at 600. The decrement in the condition lets the unsigned index stop at zero.
    for (std::size_t i = months.size(); i-- > 0;) {
      back[i] = at;
      if (auto it = sums.find(months[i]); it != sums.end())
        at -= it->second;
    }
    l.Points = std::move(back);
    lines[currency].push_back(std::move(l));
    lineDigits[currency] = a["digits"].get<int>();
  }
  // A total of one account would repeat its line, so it needs at least two. It is appended after
  // the adding loop, because growing the vector would invalidate the iteration.
  for (auto& [currency, ls] : lines) {
    if (ls.size() < 2)
      continue;
    Line total;
    total.Points.assign(months.size(), 0);
    for (const Line& l : ls) {
      for (std::size_t i = 0; i < months.size(); ++i)
        total.Points[i] += l.Points[i];
    }
    ls.push_back(std::move(total));
  }

  std::string body = "<form class=\"filter\" method=\"get\" action=\"/charts\">";
  // The dates come from the copy, so a default range shows in the fields and can be adjusted from
  // there.
  body += rangeFields(param(params, "period"), param(p, "from"), param(p, "to"));
  if (auto a = param(p, "account"); !a.empty())
    body += fmt::format("<input type=\"hidden\" name=\"account\" value=\"{}\">", htmlText(a));
  body += "<button type=\"submit\">Show</button></form>\n";
  body +=
      "<p class=\"note\">transfers between own accounts are excluded, except from the "
      "balances</p>\n";
  // Joins both sources: a currency may have accounts but no records in the period, or the reverse.
  // The set also keeps the sections in a fixed order.
  std::set<std::string> currencies;
  for (const auto& [c, d] : data)
    currencies.insert(c);
  for (const auto& [c, l] : lines)
    currencies.insert(c);
  for (const std::string& currency : currencies) {
    // Creates an empty entry for a currency known only from its accounts, which then gets frames
    // without bars.
    CurrencyData& d = data[currency];
    // Numbers the tags by income plus spending, largest first, starting at 0. Spending chart and
    // flow share the map, so a tag has the same colour in both.
    std::map<std::string, int> colour;
    std::vector<std::pair<int64_t, std::string>> spent;
    for (const auto& [tag, s] : d.ByTag)
      spent.emplace_back(-(s.Out + s.In), tag);
    std::sort(spent.begin(), spent.end());
    for (const auto& [v, tag] : spent)
      colour.emplace(tag, static_cast<int>(colour.size()));
    body += stackedSpending(currency, d, months, p, q->Range, colour);
    body += incomeAgainstSpending(currency, d, months, p, q->Range);
    // A currency without account lines gets no balance chart.
    if (auto it = lines.find(currency); it != lines.end())
      body += balances(currency, lineDigits[currency], it->second, months, p, q->Range);
    body += flow(currency, d, p, q->Range, colour);
  }
  if (currencies.empty())
    body += "<p>No rows in this period.</p>\n";
  return webLayout("Charts", web.Token, body);
}

}  // namespace orvex::cli
