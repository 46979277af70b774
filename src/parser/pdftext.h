// Plain text out of a PDF statement through the outside program pdftotext,
// with the page layout kept; the parser that every PDF statement format
// builds on; and the two small layout helpers those formats share.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "parser/parser.h"

namespace orvex::parser {

inline constexpr std::chrono::milliseconds kPDFToTextLimit = std::chrono::minutes(2);

// The layout text of the PDF at `path`; the limit is a parameter only so
// that tests can shorten it.
[[nodiscard]] Result<std::string> pdfToText(const std::string& path,
                                            std::chrono::milliseconds limit = kPDFToTextLimit);

// The transactions of a statement's layout text at `digits` minor digits,
// and into `stated` (when given) what the statement states of itself.
using TextParse = Result<std::vector<RawTxn>> (*)(std::string_view text, int digits,
                                                  Stated* stated);

// A parser of PDF statements: Parse reads the file's layout text through
// pdfToText, returning its failure unchanged, and hands it to `parseText`.
// The account passed to Parse is not read; its digits are fixed here.
std::unique_ptr<Parser> newPDFTextParser(int digits, TextParse parseText);

// The text split at every form feed; views into `text`.
std::vector<std::string_view> pages(std::string_view text);

// The number of ASCII spaces at the start of the line.
int indent(std::string_view line);

// The period from two dates in `layout`; "period FROM - TO: reason" when
// either is no date or the period ends before it starts.
[[nodiscard]] Status statePeriod(std::string_view layout, std::string_view from,
                                 std::string_view to, Stated& stated);

}  // namespace orvex::parser
