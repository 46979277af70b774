// Dates written in the reference-date notation (2 January 2006, 15:04:05).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvex::parser {

// The calendar date of `text` read with `layout`, as YYYY-MM-DD. The whole
// text must be consumed and the day must exist in its month.
[[nodiscard]] Result<std::string> ParseDate(std::string_view layout, std::string_view text);

// A layout written in another notation (strftime's "%d.%m.%Y", or
// "DD.MM.YYYY"), in the reference notation ("02.01.2006"); empty when the
// layout does not look like one of them.
std::string ReferenceLayoutOf(std::string_view layout);
// What a layout lacks of a calendar date: "a year", "a month", "a day", or
// empty when it has all three (a date without a year would be year 0000).
std::string_view LayoutLacks(std::string_view layout);
// The factories' failure for such a layout: "account SLUG: WHERE layout
// \"L\" has no year; write 2006 (or 06) where the statement writes it",
// or nothing.
[[nodiscard]] Status CheckLayout(std::string_view slug, std::string_view where,
                                 std::string_view layout);

// The ISO layout in the reference notation.
inline constexpr std::string_view kISOLayout = "2006-01-02";

}  // namespace orvex::parser
