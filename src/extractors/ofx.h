// OFX and QFX statements: the SGML form of OFX 1.x (header lines, then tags
// whose values need no closing tag) and the XML form of OFX 2.x, read by one
// tolerant tokenizer. Bank (STMTRS), credit-card (CCSTMTRS) and, for their
// cash, investment (INVSTMTRS) statements.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

// One record per STMTTRN in file order (those of an investment statement's
// INVBANKTRAN too): the date part of DTPOSTED, NAME (or the PAYEE's NAME)
// joined with MEMO, TRNAMT as signed. One record per trade, income or
// expense of an investment statement: DTTRADE, TOTAL as signed, the
// description made of the kind and the security's name, and MEMO. Fails on
// a file that is not OFX, is cut short, carries a server error, holds no
// statement, or holds a transaction it cannot read.
[[nodiscard]] Result<std::vector<Record>> ParseOFX(std::string_view text, const Options& options);

}  // namespace orvex::extractors
