// A table widget: titled columns of fixed cell widths, rows of cell texts, a
// cursor row, and a window of the rows that fit in its height. Only the
// visible rows are rendered, so a table of many rows costs no more to draw
// than a short one; a table over a list too long to hold is given only the
// rows of its window, and the cursor moves over the whole list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"

namespace orvex::tui {

struct Column {
  std::string Title;
  int Width = 0;
};

// The cells of a row; cell i is drawn faint when bit i of Faint is set (a
// tag only proposed).
struct Row : std::vector<std::string> {
  using std::vector<std::string>::vector;
  uint64_t Faint = 0;
};

struct TableStyles {
  Style Header;
  Style Cell;
  Style Selected;  // layered over the cells of the cursor row
};

class Table {
 public:
  void SetColumns(std::vector<Column> columns);
  const std::vector<Column>& Columns() const { return columns_; }

  // Replaces the rows; a cursor past the last row moves to the last row, a
  // table that had no rows gets its cursor on the first.
  void SetRows(std::vector<Row> rows);
  // The rows held: all of them, or those of a window from First() on.
  const std::vector<Row>& Rows() const { return rows_; }
  // A list of total rows of which rows are those from first on; the cursor
  // and the visible rows move as SetRows moves them, over the total.
  void SetWindow(int total, int first, std::vector<Row> rows);
  int Total() const { return total_; }
  int First() const { return first_; }
  // The rows the screen shows, from Offset() on.
  int VisibleRows() const { return height_ > 1 ? height_ - 1 : 0; }

  // The cursor row, -1 when there are no rows.
  int Cursor() const { return cursor_; }
  // Clamped to the rows.
  void SetCursor(int index);

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }

  // The total height in lines, the header line included (at least 1).
  void SetHeight(int height);
  int Height() const { return height_; }

  void SetStyles(TableStyles styles) { styles_ = std::move(styles); }

  // Cursor keys, while focused: up/k, down/j, b/pgup, f/pgdown/space,
  // u/ctrl+u, d/ctrl+d, home/g, end/G.
  Cmd Update(const KeyMsg& key);

  // The header line and the visible rows, padded with empty lines to the
  // height.
  Frame Render() const;
  // The same, appended to frame.
  void RenderTo(Frame& frame) const;

  // The first visible row.
  int Offset() const { return offset_; }

 private:
  void moveBy(int delta);
  void keepCursorVisible();
  Line renderRow(const Row& row, bool selected) const;

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  int total_ = 0;
  int first_ = 0;
  TableStyles styles_;
  int cursor_ = -1;
  int offset_ = 0;
  int height_ = 1;
  bool focused_ = false;
};

}  // namespace orvex::tui
