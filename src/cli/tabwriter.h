// The aligned table writer behind every table the program prints. Text is
// written line by line with cells separated by tabs; nothing reaches the
// stream until Flush. Each piece followed by a tab is a cell of a column; the
// piece after the last tab is the line's trailing text and is written as it
// is. A column is laid out over each run of consecutive lines that have a
// cell in it, as wide as its longest cell (in code points) plus two spaces.
// There is no right alignment, no minimum width and no display-width logic.
#pragma once

#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"

namespace orvex::cli {

class TabWriter {
 public:
  explicit TabWriter(std::ostream& out) : out_(&out) {}

  void Write(std::string_view text) { buf_.append(text); }

  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(buf_), format, std::forward<Args>(args)...);
  }

  // Lays out everything written so far, writes it to the stream and flushes
  // the stream; the failure is that of writing the stream.
  [[nodiscard]] Status Flush();

 private:
  std::ostream* out_;
  std::string buf_;
};

// The layout of text, as Flush writes it.
std::string FormatTable(std::string_view text);

}  // namespace orvex::cli
