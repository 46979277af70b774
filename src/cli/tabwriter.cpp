// Column layout in two passes over the buffered text: the first finds every
// column run and its width, the second writes the padded cells. Linear in
// the number of cells.
#include "cli/tabwriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "cli/io.h"

namespace orvex::cli {
namespace {

struct layout {
  std::vector<size_t> tabs;       // positions of every tab in the text
  std::vector<uint32_t> cellRun;  // per tab: the column run its cell belongs to
  std::vector<size_t> runWidth;   // per run: the padded width
};

layout measure(std::string_view text) {
  layout l;
  std::vector<uint32_t> open;  // run of each column on the previous line
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(0, end);  // searches stay within the line
    size_t column = 0;
    size_t cellStart = pos;
    for (size_t t = line.find('\t', pos); t != std::string_view::npos; t = line.find('\t', t + 1)) {
      if (column == open.size()) {  // no cell above: a new run starts
        open.push_back(static_cast<uint32_t>(l.runWidth.size()));
        l.runWidth.push_back(0);
      }
      uint32_t run = open[column];
      size_t width = RuneCount(text.substr(cellStart, t - cellStart)) + 2;
      l.runWidth[run] = std::max(l.runWidth[run], width);
      l.tabs.push_back(t);
      l.cellRun.push_back(run);
      cellStart = t + 1;
      column++;
    }
    open.resize(column);  // columns this line lacks end their runs
    pos = end + 1;
  }
  return l;
}

// Appends the laid-out text to out, handing it to stream (when given) in
// chunks so that a long table is not held twice.
void format(std::string_view text, std::string& out, std::ostream* stream) {
  constexpr size_t kChunk = 1 << 16;
  layout l = measure(text);
  size_t start = 0;
  for (size_t i = 0; i < l.tabs.size(); i++) {
    size_t t = l.tabs[i];
    std::string_view cell = text.substr(start, t - start);
    // Before the cell: the trailing text of earlier lines and lines without
    // a tab, written as they are.
    size_t nl = cell.rfind('\n');
    if (nl != std::string_view::npos) {
      out.append(cell.substr(0, nl + 1));
      cell.remove_prefix(nl + 1);
    }
    out.append(cell);
    out.append(l.runWidth[l.cellRun[i]] - RuneCount(cell), ' ');
    start = t + 1;
    if (stream != nullptr && out.size() >= kChunk) {
      stream->write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  out.append(text.substr(start));
}

}  // namespace

std::string FormatTable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  format(text, out, nullptr);
  return out;
}

Status TabWriter::Flush() {
  std::string chunk;
  format(buf_, chunk, out_);
  out_->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  buf_.clear();
  buf_.shrink_to_fit();
  out_->flush();
  return StreamStatus(*out_);
}

}  // namespace orvex::cli
