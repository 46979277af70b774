// The table widget. The cursor and the window of visible rows are kept
// consistent on every change: the cursor row is always inside the window.
#include "tui/table.h"

#include <algorithm>

#include "tui/cellwidth.h"

namespace orvex::tui {

void Table::SetColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
}

void Table::SetRows(std::vector<Row> rows) {
  // Counted before the call, because rows is moved from in the same argument list and could
  // already be empty when its size is read.
  const int n = static_cast<int>(rows.size());
  SetWindow(n, 0, std::move(rows));
}

void Table::SetWindow(int total, int first, std::vector<Row> rows) {
  rows_ = std::move(rows);
  total_ = std::max(total, 0);
  first_ = first;
  // The empty case comes first, since clamp needs an upper bound no lower than 0. A cursor of -1
  // becomes 0 once there are rows; a cursor of 7 over 5 rows becomes 4.
  cursor_ = total_ == 0 ? -1 : std::clamp(cursor_, 0, total_ - 1);
  keepCursorVisible();
}

void Table::SetCursor(int index) {
  const int n = total_;
  cursor_ = n == 0 ? -1 : std::clamp(index, 0, n - 1);
  keepCursorVisible();
}

void Table::SetHeight(int height) {
  height_ = std::max(height, 1);
  keepCursorVisible();
}

void Table::moveBy(int delta) {
  if (total_ == 0)
    return;
  // The step is clamped before narrowing back to int, so it stops at the ends: cursor 2 with delta
  // -10 gives 0.
  const long next = static_cast<long>(cursor_) + delta;
  SetCursor(static_cast<int>(std::clamp<long>(next, 0, static_cast<long>(total_) - 1)));
}

void Table::keepCursorVisible() {
  const int n = total_;
  const int vis = VisibleRows();
  if (n == 0 || vis == 0) {
    offset_ = 0;
    return;
  }
  // Scrolls just far enough to reach the cursor: with 5 visible rows and offset 0, cursor 9 gives
  // offset 5.
  if (cursor_ < offset_)
    offset_ = cursor_;
  if (cursor_ >= offset_ + vis)
    offset_ = cursor_ - vis + 1;
  // After the list shrinks or the height grows, this pulls the window back so that it ends on the
  // last row: 12 rows, 5 visible and offset 10 give 7.
  offset_ = std::clamp(offset_, 0, std::max(0, n - vis));
}

Cmd Table::Update(const KeyMsg& key) {
  if (!focused_)
    return Cmd::None;
  // At least one row, so that the paging keys still move the cursor when the height leaves room
  // for the header alone.
  const int page = std::max(VisibleRows(), 1);
  const int half = std::max(VisibleRows() / 2, 1);
  const std::string& k = key.Name;
  if (k == "up" || k == "k") {
    moveBy(-1);
  } else if (k == "down" || k == "j") {
    moveBy(1);
  } else if (k == "b" || k == "pgup") {
    moveBy(-page);
  } else if (k == "f" || k == "pgdown" || k == " ") {
    moveBy(page);
  } else if (k == "u" || k == "ctrl+u") {
    moveBy(-half);
  } else if (k == "d" || k == "ctrl+d") {
    moveBy(half);
  } else if (k == "home" || k == "g") {
    SetCursor(0);
  } else if (k == "end" || k == "G") {
    SetCursor(total_ - 1);
  }
  return Cmd::None;
}

Line Table::renderRow(const Row& row, bool selected) const {
  Line line;
  line.reserve(columns_.size());
  const Attr attr = selected ? Layer(styles_.Cell.A, styles_.Selected.A) : styles_.Cell.A;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    Span s;
    s.A = attr;
    // Shifting a 64-bit mask by 64 or more is undefined, so cells from the 65th on have no faint
    // bit.
    if (c < 64 && (row.Faint >> c & 1) != 0)
      s.A.Faint = true;
    s.Text.append(static_cast<std::size_t>(styles_.Cell.PadLeft), ' ');
    FitTo(s.Text, c < row.size() ? std::string_view(row[c]) : std::string_view(),
          columns_[c].Width);
    s.Text.append(static_cast<std::size_t>(styles_.Cell.PadRight), ' ');
    line.push_back(std::move(s));
  }
  return line;
}

void Table::RenderTo(Frame& frame) const {
  Line header;
  header.reserve(columns_.size());
  for (const Column& col : columns_)
    header.push_back(tui::Render(styles_.Header, Fit(col.Title, col.Width)));
  frame.push_back(std::move(header));
  // A row of the window that is not held (its reading failed) is blank.
  const int vis = VisibleRows();
  const int end = std::min(total_, offset_ + vis);
  const Row none;
  for (int i = offset_; i < end; ++i) {
    // Position in the list turned into an index into rows_: with first_ 100, row 105 is held at 5.
    // A row outside the held ones still gets the cursor's style.
    const int held = i - first_;
    const bool loaded = held >= 0 && held < static_cast<int>(rows_.size());
    frame.push_back(renderRow(loaded ? rows_[static_cast<std::size_t>(held)] : none, i == cursor_));
  }
  for (int i = end - offset_; i < vis; ++i)
    frame.emplace_back();
}

Frame Table::Render() const {
  Frame frame;
  RenderTo(frame);
  return frame;
}

}  // namespace orvex::tui
