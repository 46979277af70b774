// The text input keeps its text as code points so that the cursor, the limit
// and the deletions work on characters, never inside a UTF-8 sequence.
#include "tui/textinput.h"

#include <algorithm>

#include "base/utf8.h"
#include "tui/cellwidth.h"

namespace orvex::tui {

namespace {

// Edits work on value_, one char32_t per character, and on pos_, the number of characters before
// the cursor, which stays between 0 and value_.size(). UTF-8 is decoded on the way in by SetValue
// and insert, and encoded again here for Value and RenderTo. Update acts only while the input has
// focus: it passes printable keys to insert and matches the others by name.
std::string Encode(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (char32_t c : runes)
    AppendRune(out, c);
  return out;
}

}  // namespace

void TextInput::SetLimit(std::size_t limit) {
  limit_ = limit;
  if (limit_ > 0 && value_.size() > limit_)
    value_.resize(limit_);
  // Cutting "hello" to 3 with the cursor at 5 leaves "hel" and moves the cursor to 3.
  pos_ = std::min(pos_, value_.size());
}

std::string TextInput::Value() const {
  return Encode(value_);
}

void TextInput::SetValue(std::string_view value) {
  value_.clear();
  for (std::size_t i = 0; i < value.size();) {
    // DecodeRune moves i past the bytes it reads, which is why the loop has no step of its own.
    const char32_t c = DecodeRune(value, i);
    if (limit_ > 0 && value_.size() >= limit_)
      break;
    value_.push_back(c);
  }
  pos_ = std::min(pos_, value_.size());
}

void TextInput::insert(std::string_view text) {
  std::u32string runes;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeRune(text, i);
    if (IsControl(c))
      continue;
    // Characters gathered but not yet inserted count too: with a limit of 5 and 3 in the text, two
    // more are taken.
    if (limit_ > 0 && value_.size() + runes.size() >= limit_)
      break;
    runes.push_back(c);
  }
  value_.insert(pos_, runes);
  pos_ += runes.size();
}

Cmd TextInput::Update(const KeyMsg& key) {
  if (!focused_)
    return Cmd::None;
  if (key.Kind == KeyKind::Runes) {
    insert(key.Name);
    return Cmd::None;
  }
  const std::string& k = key.Name;
  if (k == "backspace" || k == "ctrl+h") {
    if (pos_ > 0)
      value_.erase(--pos_, 1);
  } else if (k == "delete" || k == "ctrl+d") {
    if (pos_ < value_.size())
      value_.erase(pos_, 1);
  } else if (k == "left" || k == "ctrl+b") {
    if (pos_ > 0)
      --pos_;
  } else if (k == "right" || k == "ctrl+f") {
    if (pos_ < value_.size())
      ++pos_;
  } else if (k == "home" || k == "ctrl+a") {
    pos_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    pos_ = value_.size();
  } else if (k == "ctrl+u") {
    value_.erase(0, pos_);
    pos_ = 0;
  } else if (k == "ctrl+k") {
    value_.erase(pos_);
  } else if (k == "ctrl+w" || k == "alt+backspace") {
    // Blanks before the cursor go first, then the word: in "foo bar  " i runs from 9 to 7 to 4,
    // leaving "foo ".
    std::size_t i = pos_;
    while (i > 0 && IsSpace(value_[i - 1]))
      --i;
    while (i > 0 && !IsSpace(value_[i - 1]))
      --i;
    value_.erase(i, pos_ - i);
    pos_ = i;
  }
  return Cmd::None;
}

void TextInput::RenderTo(Line& line) const {
  if (!prompt_.empty())
    line.push_back(Span{prompt_, {}});
  if (!focused_) {
    if (!value_.empty())
      line.push_back(Span{Encode(value_), {}});
    return;
  }
  const std::u32string_view v(value_);
  if (pos_ > 0)
    line.push_back(Span{Encode(v.substr(0, pos_)), {}});
  Attr cursor;
  cursor.Reverse = true;
  line.push_back(Span{pos_ < v.size() ? Encode(v.substr(pos_, 1)) : std::string(" "), cursor});
  // The test avoids an empty span when the cursor is on the last character or after it.
  if (pos_ + 1 < v.size())
    line.push_back(Span{Encode(v.substr(pos_ + 1)), {}});
}

Line TextInput::Render() const {
  Line line;
  RenderTo(line);
  return line;
}

}  // namespace orvex::tui
