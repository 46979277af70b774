// Transfers paired as the commands use them: the pairing of the workspace's
// index with the transfer window its configuration sets, what of it a
// command's selection holds, and the line that tells of the marks without
// another side.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "cli/workspace.h"
#include "store/store.h"
#include "transfers/transfers.h"

namespace orvex::cli {

// With the options' Days from the configuration. Fails as reading the user
// configuration file or the index fails.
[[nodiscard]] Result<transfers::Pairing> pairTransfers(Workspace& ws, transfers::Options options);

// Whether the row lies within the filter's account, month and dates.
bool inSelection(const model::Transaction& t, const store::Filter& filter);

// The marked rows within the filter that have no other side.
[[nodiscard]] Result<int64_t> unpairedTransfers(Workspace& ws, const store::Filter& filter);

// "transfers between own accounts are excluded", and how many of them have
// no other side when any has none.
std::string transfersFootnote(int64_t unpaired);

}  // namespace orvex::cli
