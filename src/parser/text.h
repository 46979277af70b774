// Text helpers that the statement parsers share: the blank-record test, the
// line walk over layout text and the IBAN-shaped counterparty. Nothing here
// knows a bank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::parser {

// Whether every field of the record is empty after trimming white space (so
// also a record without fields).
bool isBlank(const std::vector<std::string>& record);

// The text up to its first line feed, or all of it; that line and its line
// feed are removed from `text`. A view into the caller's text.
std::string_view nextLine(std::string_view& text);

// The leftmost IBAN written without spaces in `text`, as a whole word: two
// capital letters, two digits and 11 to 30 capital letters or digits. Empty
// when there is none; a view into `text`.
std::string_view findIBAN(std::string_view text);

// Compiles the IBAN pattern now rather than on first use, so that
// RegisterBuiltins can do it at start-up.
void compileIBAN();

}  // namespace orvex::parser
