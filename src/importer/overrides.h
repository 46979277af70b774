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
// want 10 tab-separated fields, found K", "NAME line N: the account is
// empty", "NAME line N: date must be YYYY-MM-DD, not \"x\"", "NAME line N:
// amount must be a number such as -45.67, not \"x\"", "NAME line N:
// transfer must be yes, no or empty, not \"x\"", "NAME line N: position
// must be a number, not \"x\"".
[[nodiscard]] orvex::Result<std::vector<store::Override>> ParseOverrides(std::string_view text,
                                                                         std::string_view name);
// The longest line an overrides file may have.
inline constexpr std::size_t kMaxOverridesLine = std::size_t{16} << 20;
// The overrides of the regular file at path, read a chunk at a time; fails
// as ParseOverrides does (path as the name), with "PATH line N: longer than
// 16 MiB", or as OpenRegularFile.
[[nodiscard]] orvex::Result<std::vector<store::Override>> ReadOverridesFile(
    const std::string& path);
// Whether head, the start of a file, is the start of an overrides file.
bool IsOverridesText(std::string_view head);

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

}  // namespace orvex::importer
