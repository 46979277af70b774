// Plain text out of a PDF statement through the outside program pdftotext,
// with the page layout kept, and the two small text helpers that the PDF
// statement parsers share.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvex::parser {

inline constexpr std::chrono::milliseconds kPDFToTextLimit = std::chrono::minutes(2);

// The layout text of the PDF at `path`; the limit is a parameter only so
// that tests can shorten it.
[[nodiscard]] Result<std::string> pdfToText(const std::string& path,
                                            std::chrono::milliseconds limit = kPDFToTextLimit);

// The text split at every form feed; views into `text`.
std::vector<std::string_view> pages(std::string_view text);

// The number of ASCII spaces at the start of the line.
int indent(std::string_view line);

}  // namespace orvex::parser
