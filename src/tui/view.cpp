// The browser's screen: the title, the current view's table, the status line
// (an open input, else the error, else the status) and the key help.
#include <fmt/format.h>

#include "tui/internal.h"

namespace orvex::tui {

namespace {

// Of the 256-colour palette.
constexpr int kBrightRed = 9;

const Style kTitleStyle = padded().Bold();
const Style kStatusStyle = padded().Faint();
const Style kErrStyle = padded().Bold().Foreground(kBrightRed);
const Style kHelpStyle = padded().Faint();

constexpr std::string_view kInputHelp = "enter confirm · esc cancel";
constexpr std::string_view kSeparator = " · ";

}  // namespace

std::string title(const Model& m) {
  std::string scope = m.Filter.AccountSlug.empty() ? "all accounts" : m.Filter.AccountSlug;
  if (m.OnlyUntagged)
    scope += " · untagged";
  if (!m.Filter.Search.empty())
    scope += " · /" + m.Filter.Search;
  // All time, the report's first period, adds nothing to its title.
  std::string period;
  if (m.ReportSpan != report::Span::All)
    period = std::string(kSeparator) + std::string(report::SpanName(m.ReportSpan));
  std::string transfers = "transfers excluded";
  if (m.Unpaired > 0)
    transfers += fmt::format("; {} {} no other side: orvex transfers", m.Unpaired,
                             m.Unpaired == 1 ? "has" : "have");
  return fmt::format(fmt::runtime(viewDef(m.Current).Title), fmt::arg("scope", scope),
                     fmt::arg("rows", m.TableOf(m.Current).Total()), fmt::arg("period", period),
                     fmt::arg("transfers", transfers));
}

std::string help(const Model& m) {
  if (m.Input != InputKind::None)
    return std::string(kInputHelp);
  std::string views;
  for (const ViewDef& v : kViews) {
    if (v.Kind == m.Current)
      continue;
    if (!views.empty())
      views += kSeparator;
    views += fmt::format("{} {}", v.Key, v.Label);
  }
  return fmt::format(fmt::runtime(viewDef(m.Current).Help), fmt::arg("views", views));
}

Frame Model::View() const {
  const Table& table = TableOf(Current);
  Frame frame;
  frame.reserve(static_cast<std::size_t>(table.Height() + kTextLines));
  frame.push_back({Render(kTitleStyle, title(*this))});
  table.RenderTo(frame);
  Line status;
  if (Input != InputKind::None) {
    RenderTo(status, kStatusStyle, Input == InputKind::Tag ? "tag: " : "search: ");
    Text.RenderTo(status);
  } else if (Err) {
    RenderTo(status, kErrStyle, "error: " + Err->message);
  } else {
    RenderTo(status, kStatusStyle, StatusText);
  }
  frame.push_back(std::move(status));
  frame.push_back({Render(kHelpStyle, help(*this))});
  return frame;
}

}  // namespace orvex::tui
