// Runs pdftotext in layout mode and turns its outcome into text or one
// failure message; splits layout text into pages.
#include "parser/pdftext.h"

#include "base/process.h"
#include "base/utf8.h"

namespace orvex::parser {

Result<std::string> pdfToText(const std::string& path, std::chrono::milliseconds limit) {
  ProcessSpec req;
  req.Argv = {"pdftotext", "-layout", path, "-"};
  req.Timeout = limit;
  ProcessOutput out = RunProcess(req);
  if (out.Ok())
    return std::move(out.Stdout);
  if (out.TimedOut) {
    return Failf("pdftotext timed out after {} on {}", FormatDuration(limit), path);
  }
  if (std::string_view err = TrimSpace(out.Stderr); !err.empty()) {
    return Failf("pdftotext {}: {}: {}", path, out.Failure, err);
  }
  if (out.NotFound) {
    return Failf("pdftotext is not installed (it ships with poppler-utils): {}", out.Failure);
  }
  return Failf("pdftotext {}: {}", path, out.Failure);
}

std::vector<std::string_view> pages(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t ff = text.find('\f');
    if (ff == std::string_view::npos)
      break;
    out.push_back(text.substr(0, ff));
    text.remove_prefix(ff + 1);
  }
  out.push_back(text);
  return out;
}

int indent(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ')
    ++n;
  return static_cast<int>(n);
}

}  // namespace orvex::parser
