// Runs pdftotext in layout mode and turns its outcome into text or one
// failure message; the PDF statement parser over that text; splits layout
// text into pages.
#include "parser/pdftext.h"

#include "base/process.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "parser/layout.h"

namespace orvex::parser {
namespace {

// Turns a PDF statement into rows by running pdftotext on its path and giving the text to a
// format's own parse function. What the statement says of itself reaches the sink before the rows
// do. A failure at either step is returned as it is, before the sink has received anything. The
// free functions below serve such parse functions: they cut the text into pages, measure
// indentation and check a period.
class pdfTextParser final : public Parser {
 public:
  pdfTextParser(int digits, TextParse parseText) : digits_(digits), parseText_(parseText) {}
  // A statement's text is small and comes in one piece: its rows go to the
  // sink together.
  Status ParseFile(Statement& file, const config::Account&, RowSink& sink) override {
    // ProgramPath also marks the statement as read by a program, which tells the caller that the
    // observer did not see these bytes.
    auto text = pdfToText(file.ProgramPath());
    if (!text)
      return std::unexpected(text.error());
    Stated stated;
    auto rows = parseText_(*text, digits_, &stated);
    if (!rows)
      return std::unexpected(rows.error());
    // From alone stands for the period, because From and To are set together or not at all.
    if (!stated.From.empty() || stated.Opening || stated.Closing)
      sink.State(stated);
    if (rows->empty())
      return {};
    return sink.Take(*rows);
  }

 private:
  int digits_;
  TextParse parseText_;
};

}  // namespace

Result<std::string> pdfToText(const std::string& path, std::chrono::milliseconds limit) {
  ProcessSpec req;
  // The final "-" makes pdftotext write to standard output instead of a file.
  req.Argv = {"pdftotext", "-layout", path, "-"};
  req.Timeout = limit;
  ProcessOutput out = RunProcess(req);
  // Stdout is a member, which a return does not move from by itself; without std::move the text
  // would be copied.
  if (out.Ok())
    return std::move(out.Stdout);
  // The order of these tests picks the message: a timeout or oversized output is reported as such
  // even if the program also wrote to stderr.
  if (out.TimedOut) {
    return Failf("pdftotext timed out after {} on {}", FormatDuration(limit), path);
  }
  if (out.TooLarge)
    return Failf("pdftotext {}: {}", path, out.Failure);
  if (std::string_view err = TrimSpace(out.Stderr); !err.empty()) {
    return Failf("pdftotext {}: {}: {}", path, out.Failure, Clip(err));
  }
  if (out.NotFound) {
    return Failf("pdftotext is not installed (it ships with poppler-utils): {}", out.Failure);
  }
  return Failf("pdftotext {}: {}", path, out.Failure);
}

std::unique_ptr<Parser> newPDFTextParser(int digits, TextParse parseText) {
  return std::make_unique<pdfTextParser>(digits, parseText);
}

// Yields one more view than there are form feeds: "a\fb\f" gives "a", "b" and "", and an empty
// text gives one empty page.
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

Status statePeriod(std::string_view layout, std::string_view from, std::string_view to,
                   Stated& stated) {
  auto first = ParseDate(layout, from);
  auto last = ParseDate(layout, to);
  // Dates in YYYY-MM-DD form compare correctly as text. Equal dates pass, as a period of one day.
  if (!first || !last || *last < *first) {
    return Failf("period {} - {}: {}", QuoteClip(from), QuoteClip(to),
                 !first  ? first.error().message
                 : !last ? last.error().message
                         : std::string("ends before it starts"));
  }
  // Written only after both dates have passed, so a failure leaves stated untouched.
  stated.From = std::move(*first);
  stated.To = std::move(*last);
  return {};
}

int indent(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ')
    ++n;
  return static_cast<int>(n);
}

}  // namespace orvex::parser
