// ISO 20022 CAMT.053 bank-to-customer statements (any version of the
// schema), read with pugixml. Elements are matched by local name, so any
// namespace prefix works.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

// One record per booked Ntry (Sts BOOK, or Sts/Cd BOOK) in document order:
// the date of BookgDt, Amt negated for DBIT, the description from the
// remittance lines (RmtInf/Ustrd), else the counterparty's name, else the
// entry's additional information. Pending and information-only entries are
// left out.
[[nodiscard]] Result<std::vector<Record>> ParseCAMT053(std::string_view text,
                                                       const Options& options);

}  // namespace orvex::extractors
