// The browser's screen: the title, the current view's table, the status line
// (an open input, else the error, else the status) and the key help.
#include <algorithm>

#include <fmt/format.h>

#include "tui/cellwidth.h"
#include "tui/internal.h"

namespace orvex::tui {

namespace {

// Of the 256-colour palette.
constexpr int kBrightRed = 9;

const Style kTitleStyle = padded().Bold();
const Style kStatusStyle = padded().Faint();
const Style kErrStyle = padded().Bold().Foreground(kBrightRed);
const Style kHelpStyle = padded().Faint();
const Style kMatchStyle = Style().Faint().Padding(0, 1);

constexpr std::string_view kInputHelp = "enter confirm · esc cancel";
constexpr std::string_view kTagInputHelp = "enter confirm · tab complete · esc cancel";
constexpr std::string_view kConfirmHelp = "y yes · any other key no";
// The bytes of known tags shown beside a tag input.
constexpr std::size_t kMatchesShown = 60;
constexpr std::string_view kSeparator = " · ";

}  // namespace

std::string title(const Model& m) {
  if (m.ShowKeys)
    return fmt::format("orvex · keys of the {} view · any key closes", viewDef(m.Current).Label);
  std::string scope = m.Filter.AccountSlug.empty() ? "all accounts" : m.Filter.AccountSlug;
  if (m.OnlyUntagged)
    scope += " · untagged";
  if (!m.Filter.Search.empty())
    scope += " · /" + m.Filter.Search;
  if (m.Current == ViewKind::Txns && m.Drill) {
    scope += " · ";
    // An unset Tag means every tag and an empty one means rows without a tag, so the optional is
    // tested before its string is read.
    scope += !m.Drill->Tag ? "every tag" : m.Drill->Tag->empty() ? "no tag" : *m.Drill->Tag;
    scope += " · " + m.Drill->Currency;
    if (!m.Drill->PeriodName.empty())
      scope += " · " + m.Drill->PeriodName;
  }
  // All time, the report's first period, adds nothing to its title.
  std::string period;
  // The period brings its own separator, so a title can place it straight after other text and
  // nothing dangles when it is empty.
  if (m.Report.U != report::Unit::All)
    period = std::string(kSeparator) + report::StepName(m.Report, m.Today);
  std::string transfers = "transfers excluded";
  if (m.Unpaired > 0)
    transfers += fmt::format("; {} {} no other side: orvex transfers", m.Unpaired,
                             m.Unpaired == 1 ? "has" : "have");
  // The pattern comes from the view's table entry, so fmt checks it at run time. A title may leave
  // out any of the four names, since fmt ignores unused arguments, but a name beyond these four
  // makes it throw.
  return fmt::format(fmt::runtime(viewDef(m.Current).Title), fmt::arg("scope", scope),
                     fmt::arg("rows", m.TableOf(m.Current).Total()), fmt::arg("period", period),
                     fmt::arg("transfers", transfers));
}

std::string help(const Model& m) {
  if (m.Input == InputKind::Confirm)
    return std::string(kConfirmHelp);
  if (m.Input == InputKind::Tag || m.Input == InputKind::BulkTag || m.Input == InputKind::RuleTag)
    return std::string(kTagInputHelp);
  // Confirm and the tag inputs have returned by now, so this catches Search and RulePattern.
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

namespace {

std::string_view inputLabel(InputKind kind) {
  switch (kind) {
    case InputKind::Tag:
      return "tag: ";
    case InputKind::Search:
      return "search: ";
    case InputKind::BulkTag:
      return "tag every row shown: ";
    case InputKind::RulePattern:
      return "rule pattern: ";
    case InputKind::RuleTag:
      return "rule tag: ";
    // View prints Question for Confirm and opens no field for None, so neither needs a label.
    // Without a default, a compiler can warn when a new kind is missing here.
    case InputKind::Confirm:
    case InputKind::None:
      break;
  }
  return "";
}

// The keys of the view in columns of lines rows, each key padded to the
// widest one.
void keyLines(const Model& m, int lines, Frame& frame) {
  const std::vector<KeyHelp> keys = keysOf(m.Current);
  int keyWidth = 0;
  for (const KeyHelp& k : keys)
    keyWidth = std::max(keyWidth, StringWidth(k.Keys));
  // At least one row, because the next line divides by it.
  const auto rows = static_cast<std::size_t>(std::max(lines, 1));
  // Rounds up: 7 keys in 3 rows need (7 + 2) / 3 = 3 columns.
  const std::size_t columns = (keys.size() + rows - 1) / rows;
  // 0 turns fitting off, for a single column or while the width is not known.
  const int columnWidth = columns > 1 && m.Width > 0 ? m.Width / static_cast<int>(columns) : 0;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string text;
    for (std::size_t c = 0; c < columns; ++c) {
      // Keys run down before they run across: with 7 keys in 3 rows, row 0 shows keys 0, 3 and 6,
      // and row 1 shows 1 and 4, then stops at i = 7.
      const std::size_t i = c * rows + r;
      if (i >= keys.size())
        break;
      std::string cell(1, ' ');
      FitTo(cell, keys[i].Keys, keyWidth);
      cell += "  ";
      cell += keys[i].Does;
      if (columnWidth > 0 && c + 1 < columns)
        cell = Fit(cell, columnWidth);
      text += cell;
    }
    // Pushed even when no key fell into this row, so the frame gets the same number of lines
    // however few keys there are.
    frame.push_back({Render(Style(), text)});
  }
}

}  // namespace

Frame Model::View() const {
  const Table& table = TableOf(Current);
  Frame frame;
  frame.reserve(static_cast<std::size_t>(table.Height() + kTextLines));
  frame.push_back({Render(kTitleStyle, title(*this))});
  if (ShowKeys) {
    keyLines(*this, std::max(table.Height(), Height - kTextLines), frame);
  } else {
    table.RenderTo(frame);
  }
  Line status;
  if (Input == InputKind::Confirm) {
    RenderTo(status, kStatusStyle, Question);
  } else if (Input != InputKind::None) {
    RenderTo(status, kStatusStyle, std::string(inputLabel(Input)));
    Text.RenderTo(status);
    // Confirm was handled above, so what remains here are the three tag inputs.
    if (Input != InputKind::Search && Input != InputKind::RulePattern) {
      // While Cycling, the matches follow Typed instead of the field's text.
      const std::vector<std::string> matches = tagMatches(*this, Cycling ? Typed : Text.Value());
      std::string shown;
      for (const std::string& t : matches) {
        // A single match that is already typed in full would tell nothing new.
        if (matches.size() == 1 && t == Text.Value())
          break;
        // Counts bytes without the next separator, so 30 + 30 passes and gives 64 with its four
        // bytes. The first tag that does not fit ends the list, even if a shorter one follows.
        if (shown.size() + t.size() > kMatchesShown)
          break;
        shown += shown.empty() ? t : std::string(kSeparator) + t;
      }
      if (!shown.empty())
        RenderTo(status, kMatchStyle, " " + shown);
    }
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
