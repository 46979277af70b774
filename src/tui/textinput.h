// A single-line text input: a prompt, the text being edited with a cursor,
// a limit on the number of characters, and the usual editing keys. The cursor
// is drawn as one reversed cell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tui/msg.h"
#include "tui/style.h"

namespace orvex::tui {

class TextInput {
 public:
  void SetPrompt(std::string prompt) { prompt_ = std::move(prompt); }

  // The most characters the text may hold; 0 means no limit.
  void SetLimit(std::size_t limit);
  std::size_t Limit() const { return limit_; }

  // The text; SetValue cuts it to the limit and keeps the cursor inside it.
  std::string Value() const;
  void SetValue(std::string_view value);

  // The cursor as a character index into the text.
  std::size_t Position() const { return pos_; }
  void CursorStart() { pos_ = 0; }
  void CursorEnd() { pos_ = value_.size(); }

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Typing and editing while focused: printable text, backspace, delete,
  // left, right, home, end, ctrl+a, ctrl+e, ctrl+u, ctrl+k, ctrl+w.
  Cmd Update(const KeyMsg& key);

  // The prompt, the text and, while focused, the cursor cell (a blank after
  // the text when the cursor is at its end).
  Line Render() const;
  void RenderTo(Line& line) const;

 private:
  void insert(std::string_view text);

  std::string prompt_;
  std::u32string value_;
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;
  bool focused_ = false;
};

}  // namespace orvex::tui
