// QIF (Quicken Interchange Format) statements: the transaction sections
// (!Type:Bank, !Type:CCard, and the alike Cash, Oth A and Oth L), records of
// one-letter fields ended by "^". Lists (categories, classes, memorised
// payees) are skipped; investment sections are refused.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

// One record per transaction in file order: D as the date, T (or U) as the
// amount, P joined with M as the description. Dates of the slash forms are
// read month first unless the file only makes sense day first, or as
// `options.Order` says; dotted dates are day first.
[[nodiscard]] Result<std::vector<Record>> ParseQIF(std::string_view text, const Options& options);

}  // namespace orvex::extractors
