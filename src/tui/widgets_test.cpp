// Tests of the widget layer: cell widths and cutting, the table's cursor,
// window and rendering, and the text input's editing keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/cellwidth.h"
#include "tui/msg.h"
#include "tui/style.h"
#include "tui/table.h"
#include "tui/textinput.h"

namespace orvex::tui {
namespace {

// The widgets are tested as plain values: Fit and StringWidth take strings, while Table and
// TextInput are fed Key messages and then asked for their cursor, offset, text or rendered spans.
// No terminal is involved. Several tests carry one widget through a sequence of calls, so there
// each expectation depends on the steps before it.
TEST(Fit, CutsAndPadsToExactWidth) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::string want;
  };
  // A cut text gives up one cell to the ellipsis. Three wide characters take 6 cells: a width of 5
  // leaves 4, enough for two of them, and a width of 4 leaves 3, enough for one and a blank after
  // the ellipsis.
  const std::vector<Case> cases = {
      {"short ascii padded", "abc", 5, "abc  "},
      {"exact fit kept", "abcde", 5, "abcde"},
      {"one too long", "abcdef", 5, "abcd…"},
      {"empty padded", "", 3, "   "},
      {"width one, longer", "ab", 1, "…"},
      {"width one, fits", "a", 1, "a"},
      {"width zero", "abc", 0, ""},
      {"wide fits exactly", "中文字", 6, "中文字"},
      {"wide cut at even", "中文字", 5, "中文…"},
      {"wide cut leaves a blank", "中文字", 4, "中… "},
      {"wide first char too wide", "😀x", 2, "… "},
      {"combining kept with base", "e\u0301te", 3, "e\u0301te"},
      {"combining cut after base", "e\u0301tes", 3, "e\u0301t…"},
      {"combining follows kept char", "e\u0301bc", 2, "e\u0301…"},
      {"combining dropped with its base", "ae\u0301b", 2, "a…"},
      {"control counts one cell", "a\tb", 3, "a\tb"},
      {"invalid byte counts one cell",
       "\xff"
       "ab",
       2, "\xff…"},
      {"middle dot", "a·b·c", 4, "a·b…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Fit(c.text, c.width);
    EXPECT_EQ(got, c.want);
    // Checked for each case, because table columns line up only if the result fills the width
    // exactly.
    EXPECT_EQ(StringWidth(got), c.width);
  }
}

TEST(StringWidth, CountsCells) {
  EXPECT_EQ(StringWidth(""), 0);
  EXPECT_EQ(StringWidth("abc"), 3);
  EXPECT_EQ(StringWidth("中文"), 4);
  EXPECT_EQ(StringWidth("e\u0301"), 1);
  EXPECT_EQ(StringWidth("a\u200Bb"), 2);
  // The escape character counts as one cell like the four characters after it; the sequence is not
  // interpreted.
  EXPECT_EQ(StringWidth("\x1b[31m"), 5);
}

TEST(Key, KindFollowsName) {
  EXPECT_EQ(Key("enter").Kind, KeyKind::Enter);
  EXPECT_EQ(Key("esc").Kind, KeyKind::Esc);
  EXPECT_EQ(Key("q").Kind, KeyKind::Runes);
  // Two bytes but one character, so the kind cannot follow from the length of the name in bytes.
  EXPECT_EQ(Key("é").Kind, KeyKind::Runes);
  EXPECT_EQ(Key(" ").Kind, KeyKind::Runes);
  EXPECT_EQ(Key("tab").Kind, KeyKind::Other);
  EXPECT_EQ(Key("ctrl+c").Kind, KeyKind::Other);
}

// The first cell holds the row's index, so that rendered text shows which rows the window covers.
std::vector<Row> NumberedRows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({std::to_string(i), "x"});
  return rows;
}

// The height includes the header line, so a height of 11 shows 10 rows. Without Focus the table
// would ignore the keys the tests send.
Table MakeTable(int rows, int height) {
  Table t;
  t.SetColumns({{"N", 3}, {"V", 2}});
  t.SetRows(NumberedRows(rows));
  t.SetHeight(height);
  t.Focus();
  return t;
}

TEST(Table, CursorFollowsReplacedRows) {
  Table t = MakeTable(0, 5);
  // -1 stands for no row, and stays so until the table has rows.
  EXPECT_EQ(t.Cursor(), -1);
  t.SetRows(NumberedRows(10));
  EXPECT_EQ(t.Cursor(), 0) << "rows given to an empty table";
  t.SetCursor(8);
  EXPECT_EQ(t.Cursor(), 8);
  t.SetRows(NumberedRows(20));
  EXPECT_EQ(t.Cursor(), 8) << "kept when still inside";
  t.SetRows(NumberedRows(3));
  EXPECT_EQ(t.Cursor(), 2) << "moved to the last row";
  t.SetRows({});
  EXPECT_EQ(t.Cursor(), -1);
  t.SetCursor(4);
  EXPECT_EQ(t.Cursor(), -1);
  t.SetRows(NumberedRows(5));
  // Positions outside the rows are clamped: with 5 rows, -7 becomes 0 and 70 becomes 4.
  t.SetCursor(-7);
  EXPECT_EQ(t.Cursor(), 0);
  t.SetCursor(70);
  EXPECT_EQ(t.Cursor(), 4);
}

TEST(Table, CursorKeys) {
  // 100 rows, 10 visible: a page is 10 rows, half a page 5.
  Table t = MakeTable(100, 11);
  struct Step {
    const char* key;
    int cursor;
    int offset;
  };
  // The steps build on each other, so their order matters. The window moves only as far as the
  // cursor forces it: pgdown takes the cursor from 2 to 12, and the offset becomes 12 - 10 + 1 =
  // 3. Later ctrl+d moves it from 12 to 17, still inside rows 12 to 21, so the offset stays at 12.
  const std::vector<Step> steps = {
      {"up", 0, 0},  {"k", 0, 0},        {"down", 1, 0}, {"j", 2, 0},      {"pgdown", 12, 3},
      {" ", 22, 13}, {"f", 32, 23},      {"b", 22, 22},  {"pgup", 12, 12}, {"ctrl+d", 17, 12},
      {"d", 22, 13}, {"ctrl+u", 17, 13}, {"u", 12, 12},  {"end", 99, 90},  {"down", 99, 90},
      {"f", 99, 90}, {"home", 0, 0},     {"G", 99, 90},  {"g", 0, 0},      {"x", 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    t.Update(Key(s.key));
    EXPECT_EQ(t.Cursor(), s.cursor);
    EXPECT_EQ(t.Offset(), s.offset);
  }
  t.Blur();
  t.Update(Key("down"));
  EXPECT_EQ(t.Cursor(), 0) << "a blurred table ignores keys";
}

TEST(Table, CursorKeysOnEmptyTable) {
  Table t = MakeTable(0, 5);
  for (const char* k : {"down", "up", "end", "home", "pgdown"}) {
    // Even end and home must leave -1, since row 0 does not exist.
    t.Update(Key(k));
    EXPECT_EQ(t.Cursor(), -1) << k;
  }
}

TEST(Table, RendersHeaderAndVisibleRowsOnly) {
  Table t = MakeTable(100, 4);
  TableStyles st;
  st.Header.Bold().Padding(1, 1);
  st.Cell.Padding(1, 1);
  st.Selected.Bold().Foreground(15).Background(62);
  t.SetStyles(st);
  t.Update(Key("end"));
  const Frame f = t.Render();
  ASSERT_EQ(f.size(), 4u);
  // Each cell is its column width plus a blank on either side, 5 and 4 cells here, so a line is 9
  // wide. Three rows fit under the header, and end brings the last three into view.
  EXPECT_EQ(PlainText(f), " N    V  \n 97   x  \n 98   x  \n 99   x  ");
  EXPECT_TRUE(f[0][0].A.Bold);
  EXPECT_EQ(f[1][0].A, Attr{});
  Attr selected;
  selected.Bold = true;
  selected.Fg = 15;
  selected.Bg = 62;
  // Asserted before the spans are indexed. The selected style has to reach both cells of the row.
  ASSERT_EQ(f[3].size(), 2u);
  EXPECT_EQ(f[3][0].A, selected);
  EXPECT_EQ(f[3][1].A, selected);
}

TEST(Table, RenderPadsToHeightAndCutsCells) {
  // No styles are set, so cells have no padding and the columns touch.
  Table t;
  t.SetColumns({{"Description", 6}, {"T", 1}});
  t.SetRows({{"a very long text", "T"}, {"中文字中", ""}, {"short"}});
  t.SetHeight(6);
  const Frame f = t.Render();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(PlainText(f[0]), "Descr…T");
  EXPECT_EQ(PlainText(f[1]), "a ver…T");
  // The text is 8 cells in a column of 6: two wide characters, the ellipsis and one blank fill it,
  // and the second blank is the empty T cell.
  EXPECT_EQ(PlainText(f[2]), "中文…  ");
  // The row has one cell only; the missing one is drawn as a blank.
  EXPECT_EQ(PlainText(f[3]), "short  ");
  EXPECT_TRUE(f[4].empty());
  EXPECT_TRUE(f[5].empty());
}

TEST(Table, ShrinkingRowsPullsWindowBack) {
  Table t = MakeTable(100, 11);
  t.Update(Key("end"));
  // The offset was 90. With 15 rows and 10 visible it can be at most 5, and at height 30 all the
  // rows fit, so it returns to 0.
  t.SetRows(NumberedRows(15));
  EXPECT_EQ(t.Cursor(), 14);
  EXPECT_EQ(t.Offset(), 5);
  t.SetHeight(30);
  EXPECT_EQ(t.Offset(), 0);
}

// The keys are sent one at a time from a cursor at the end of initial; pos counts characters, not
// bytes or cells.
struct InputCase {
  const char* name;
  std::string initial;
  std::vector<std::string> keys;
  std::string value;
  std::size_t pos;
};

TEST(TextInput, EditingKeys) {
  // In "foo barbaz" three lefts put the cursor at 7, and ctrl+w erases back to 4, keeping "baz".
  // The combining mark is a character of its own here, so two backspaces remove the wide character
  // and the mark but leave the e.
  const std::vector<InputCase> cases = {
      {"typing utf-8", "", {"h", "é", "l", "中", " "}, "hél中 ", 5},
      {"backspace at end", "abc", {"backspace"}, "ab", 2},
      {"backspace in middle", "abc", {"left", "backspace"}, "ac", 1},
      {"backspace at start", "abc", {"home", "backspace"}, "abc", 0},
      {"delete under cursor", "abc", {"home", "delete"}, "bc", 0},
      {"delete at end", "abc", {"delete"}, "abc", 3},
      {"left stops at start", "ab", {"left", "left", "left"}, "ab", 0},
      {"right stops at end", "ab", {"home", "right", "right", "right"}, "ab", 2},
      {"insert in middle", "ac", {"left", "b"}, "abc", 2},
      {"ctrl+a and ctrl+e", "abc", {"ctrl+a", "x", "ctrl+e", "y"}, "xabcy", 5},
      {"home and end", "abc", {"home", "x", "end", "y"}, "xabcy", 5},
      {"ctrl+u deletes before", "hello world", {"left", "left", "ctrl+u"}, "ld", 0},
      {"ctrl+k deletes after", "hello world", {"home", "right", "ctrl+k"}, "h", 1},
      {"ctrl+w deletes word", "foo bar  ", {"ctrl+w"}, "foo ", 4},
      {"ctrl+w in word", "foo barbaz", {"left", "left", "left", "ctrl+w"}, "foo baz", 4},
      {"ctrl+w at start", "foo", {"home", "ctrl+w"}, "foo", 0},
      {"wide and combining are one character", "e\u0301中", {"backspace", "backspace"}, "e", 1},
      {"named keys are not typed", "", {"tab", "ctrl+c", "up", "esc", "enter"}, "", 0},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in;
    in.SetLimit(64);
    in.SetValue(c.initial);
    // SetValue leaves the cursor of a new input at 0, so it has to be moved to the end.
    in.CursorEnd();
    in.Focus();
    for (const std::string& k : c.keys)
      in.Update(Key(k));
    EXPECT_EQ(in.Value(), c.value);
    EXPECT_EQ(in.Position(), c.pos);
  }
}

TEST(TextInput, LimitInCharacters) {
  TextInput in;
  in.SetLimit(64);
  in.Focus();
  for (int i = 0; i < 70; ++i)
    in.Update(Key("é"));
  // 64 characters of two bytes each; the last 6 keys are dropped.
  EXPECT_EQ(in.Value().size(), 128u);
  EXPECT_EQ(in.Position(), 64u);
  in.SetValue(std::string(100, 'a'));
  EXPECT_EQ(in.Value(), std::string(64, 'a'));
}

TEST(TextInput, BlurredIgnoresKeys) {
  TextInput in;
  in.SetValue("ab");
  // Focus was never called, and a new input starts without it.
  in.Update(Key("c"));
  EXPECT_EQ(in.Value(), "ab");
}

TEST(TextInput, RendersCursorCell) {
  TextInput in;
  in.SetValue("abc");
  in.Focus();
  in.CursorEnd();
  Attr rev;
  rev.Reverse = true;
  EXPECT_EQ(in.Render(), (Line{{"abc", {}}, {" ", rev}}));
  in.Update(Key("left"));
  in.Update(Key("left"));
  EXPECT_EQ(in.Render(), (Line{{"a", {}}, {"b", rev}, {"c", {}}}));
  in.CursorStart();
  // At the start there is no text before the cursor, and no empty span is made for it.
  EXPECT_EQ(in.Render(), (Line{{"a", rev}, {"bc", {}}}));
  in.SetPrompt("> ");
  in.SetValue("");
  // The second blank is the cursor cell, which goes away on Blur.
  EXPECT_EQ(PlainText(in.Render()), ">  ");
  in.Blur();
  EXPECT_EQ(PlainText(in.Render()), "> ");
}

TEST(Style, RenderPadsAndLayers) {
  Style s;
  s.Bold().Foreground(9).Padding(1, 1);
  const Span sp = Render(s, "error: x");
  EXPECT_EQ(sp.Text, " error: x ");
  EXPECT_TRUE(sp.A.Bold);
  EXPECT_EQ(sp.A.Fg, 9);
  EXPECT_EQ(Render(s, "").Text, "  ");
  Attr under;
  under.Faint = true;
  under.Fg = 3;
  Attr over;
  over.Bg = 62;
  // The upper attributes set only the background, so the faintness and foreground below show
  // through.
  const Attr got = Layer(under, over);
  EXPECT_TRUE(got.Faint);
  EXPECT_EQ(got.Fg, 3);
  EXPECT_EQ(got.Bg, 62);
  // Spans of a line are joined without a gap and lines by a newline, so the empty line stays
  // visible as two newlines in a row.
  EXPECT_EQ(PlainText(Frame{{{"a", {}}, {"b", {}}}, {}, {{"c", {}}}}), "ab\n\nc");
}

}  // namespace
}  // namespace orvex::tui
