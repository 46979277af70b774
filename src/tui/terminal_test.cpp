// Tests of the backend's pure parts: key decoding, colour degrading and the
// text that reaches the terminal. The terminal itself is exercised by the
// end-to-end test inside tmux.
#include "tui/terminal.h"
#include "tui/terminal_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The decoding, colour and text tests are tables of cases fed straight to decodeKey,
// TextBytes::Feed, degradeColor and drawText, so they need no terminal and share no state. Each
// loop names its case with SCOPED_TRACE, so that a failure tells which row broke. The last test
// calls OpenTerminal itself and expects its error. The macro must stand before ncurses.h, which
// reads it when choosing its wide-character declarations.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

namespace orvex::tui {
namespace {

TEST(DecodeKey, Names) {
  struct Case {
    // The flag is needed because the two number ranges overlap: KEY_BACKSPACE is octal 0407, which
    // is 263, and 263 as a character is U+0107.
    bool keyCode;
    unsigned ch;
    std::string name;
    KeyKind kind;
  };
  // Control characters are named after their letter, so 3 gives ctrl+c and 21 gives ctrl+u, but 8,
  // 9, 10, 13 and 27 have names of their own. The rows with an empty name cover a C1 control, a
  // surrogate and an unnamed KEY_* code.
  const std::vector<Case> cases = {
      {false, '\r', "enter", KeyKind::Enter},
      {false, '\n', "enter", KeyKind::Enter},
      {true, KEY_ENTER, "enter", KeyKind::Enter},
      {false, 27, "esc", KeyKind::Esc},
      {false, '\t', "tab", KeyKind::Other},
      {false, 3, "ctrl+c", KeyKind::Other},
      {false, 1, "ctrl+a", KeyKind::Other},
      {false, 21, "ctrl+u", KeyKind::Other},
      {false, 23, "ctrl+w", KeyKind::Other},
      {false, 127, "backspace", KeyKind::Other},
      {false, 8, "backspace", KeyKind::Other},
      {true, KEY_BACKSPACE, "backspace", KeyKind::Other},
      {false, 'q', "q", KeyKind::Runes},
      {false, 'G', "G", KeyKind::Runes},
      {false, '/', "/", KeyKind::Runes},
      {false, ' ', " ", KeyKind::Runes},
      {false, 0xE9, "é", KeyKind::Runes},
      {false, 0x4E2D, "中", KeyKind::Runes},
      {true, KEY_UP, "up", KeyKind::Other},
      {true, KEY_DOWN, "down", KeyKind::Other},
      {true, KEY_LEFT, "left", KeyKind::Other},
      {true, KEY_RIGHT, "right", KeyKind::Other},
      {true, KEY_HOME, "home", KeyKind::Other},
      {true, KEY_END, "end", KeyKind::Other},
      {true, KEY_PPAGE, "pgup", KeyKind::Other},
      {true, KEY_NPAGE, "pgdown", KeyKind::Other},
      {true, KEY_DC, "delete", KeyKind::Other},
      {true, KEY_F(2), "f2", KeyKind::Other},
      {false, 0x85, "", KeyKind::Other},
      {false, 0xD800, "", KeyKind::Other},
      {true, KEY_MOUSE, "", KeyKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.empty() ? std::to_string(c.ch) : c.name);
    const KeyMsg k = decodeKey(c.keyCode, c.ch);
    EXPECT_EQ(k.Name, c.name);
    // An empty name already says the key has no use, so the kind is compared only for named keys.
    if (!c.name.empty()) {
      EXPECT_EQ(k.Kind, c.kind);
    }
  }
}

// The characters a run of typed bytes gives, in order.
TEST(TextBytes, CharactersFromBytes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::u32string want;
  };
  // clang-format off
  const Case cases[] = {
      {"ASCII",                            "q2",                       U"q2"},
      {"two, three and four bytes",        "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", U"\u00e9\u4e2d\U0001f600"},
      {"a lead byte then a key",           "\xc3" "2",                  U"2"},
      {"a lead byte then another char",    "\xe4\xb8\xc3\xa9",          U"\u00e9"},
      {"a stray continuation byte",        "\x80q",                    U"q"},
      {"bytes that start nothing",         "\xc0\xc1\xf5\xffq",         U"q"},
      {"an overlong three-byte form",      "\xe0\x80\x80q",             U"q"},
      {"a surrogate",                      "\xed\xa0\x80q",             U"q"},
      {"beyond U+10FFFF",                  "\xf4\x90\x80\x80q",         U"q"},
      {"the last code point",              "\xf4\x8f\xbf\xbf",          U"\U0010ffff"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case keeps a character begun in one row from swallowing the first
    // byte of the next.
    TextBytes text;
    std::u32string got;
    for (char b : c.bytes) {
      // Feed gives nothing until a character is complete. For e4 b8 c3 a9 the first three bytes
      // give nothing: c3 drops the character begun and starts another, which a9 completes as
      // U+00E9.
      if (auto ch = text.Feed(static_cast<unsigned char>(b)))
        got += *ch;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(DegradeColor, NearestOfFewerColours) {
  struct Case {
    int index, colors, want;
  };
  // Cube indexes are 16 + 36r + 6g + b, so 62 is r1 g1 b4, mostly blue: 12 of 16 colours, 4 of 8.
  // With 8 colours the bright ones fall back to their plain partner, as 9 does to 1.
  const std::vector<Case> cases = {
      {15, 16, 15}, {15, 8, 7},    // bright white
      {9, 16, 9},   {9, 8, 1},     // bright red
      {62, 16, 12}, {62, 8, 4},    // the selection's medium blue
      {196, 8, 1},  {16, 8, 0},    // cube red and black
      {231, 8, 7},  {244, 16, 8},  // cube white, mid grey
      {0, 8, 0},
  };
  for (const Case& c : cases) {
    // The label holds both numbers because one index is tried with both palettes.
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.colors));
    EXPECT_EQ(degradeColor(c.index, c.colors), c.want);
  }
}

TEST(DrawText, ControlsVisibleAndClipped) {
  struct Case {
    const char* name;
    std::string text;
    int room;
    std::wstring want;
    int used;
  };
  // The last field counts cells, not characters: in a room of 3, the second wide character would
  // end at cell 4, so one is kept and 2 cells are used. A combining mark adds a character but no
  // cell.
  const std::vector<Case> cases = {
      {"plain", "abc", 10, L"abc", 3},
      {"clipped", "abc", 2, L"ab", 2},
      {"escape drawn visibly", "a\x1b[2Jb", 10, L"a\uFFFD[2Jb", 6},
      {"tab and newline", "\t\n", 10, L"\uFFFD\uFFFD", 2},
      {"C1 control", "\u009b", 10, L"\uFFFD", 1},
      {"invalid byte", "\xff", 10, L"\uFFFD", 1},
      {"wide not split", "中文", 3, L"中", 2},
      {"combining kept", "e\u0301x", 10, L"e\u0301x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring out;
    EXPECT_EQ(drawText(c.text, c.room, out), c.used);
    EXPECT_EQ(out, c.want);
  }
}

TEST(OpenTerminal, FailsWithoutTerminal) {
  // The test runner's standard input is not a terminal under ctest.
  if (isatty(0))
    GTEST_SKIP() << "standard input is a terminal";
  auto t = OpenTerminal();
  // This has to be an ASSERT, since the next line may read the error only when there is no value.
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "open terminal: standard input is not a terminal");
}

}  // namespace
}  // namespace orvex::tui
