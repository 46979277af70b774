// ISO 20022 CAMT.053 bank-to-customer statements (any version of the
// schema) and CAMT.052 account reports, whose entries have the same form,
// read with pugixml. Elements are matched by local name, so any namespace
// prefix works. CAMT.054 notifications are refused by name.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

// One record per booked Ntry (Sts BOOK, or Sts/Cd BOOK) in document order:
// the date of BookgDt, Amt negated for DBIT, the description from the first
// of: the remittance lines (RmtInf/Ustrd), the structured remittance, the
// transaction's and the entry's additional information, the related parties'
// names (the other side first, ultimate parties included). Pending and
// information-only entries are left out. Fails on a document with no Stmt
// (or Rpt), and on an entry it cannot read.
[[nodiscard]] Result<std::vector<Record>> ParseCAMT053(std::string_view text,
                                                       const Options& options);

}  // namespace orvex::extractors
