// Manual tags and transfer marks as text, and putting them back on the rows
// they belong to. The text is one override a line, tab-separated, sorted like
// the index lists them, so that two exports diff line by line; each line
// carries every key a rebuilt index can be searched by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/store.h"

namespace orvex::importer {

// The whole text of an overrides file, comment header included.
std::string FormatOverrides(const std::vector<store::Override>& overrides);
// The overrides of such a text; name only labels failures: "NAME line N:
// want 10 tab-separated fields, found K", "NAME line N: transfer must be
// yes, no or empty, not \"x\"", "NAME line N: position must be a number,
// not \"x\"".
[[nodiscard]] Result<std::vector<store::Override>> ParseOverrides(std::string_view text,
                                                                  std::string_view name);
// One line for a person: account, date, amount, description, what is set.
std::string DescribeOverride(const store::Override& o);

struct Applied {
  int64_t Matched = 0;
  std::vector<store::Override> Unmatched;  // in the order given
};

// Puts each override on its row in one transaction (none may be open):
// first by account and fingerprint, then by statement path and position,
// then by the statement's checksum and position (a renamed folder). A row
// takes one override; an ambiguous key is passed over. Fails with the
// store's message; nothing is written then.
[[nodiscard]] Result<Applied> ApplyOverrides(store::DB& db,
                                             const std::vector<store::Override>& overrides);

// Writes bytes to path through a temporary file beside it, synced and
// renamed into place, so that a reader sees the old file or the new one.
// Fails with "write PATH: reason" (or create, sync, rename).
[[nodiscard]] Status WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace orvex::importer
