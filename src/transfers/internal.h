// What the pairing's own files and tests share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "transfers/transfers.h"

namespace orvex::transfers {

// The days since 1970-01-01 of a YYYY-MM-DD date; nullopt for any other text.
std::optional<int> DayNumber(std::string_view date);

// Puts unpaired rows in order of date and id.
void SortRows(std::vector<Row>& rows);
// The two halves of Pair: the marked rows (sorted) paired, then the
// unmarked rows that answer a mark left without its other side added.
Pairing PairMarked(std::vector<Row> rows, std::span<const AccountNames> names, int64_t days);
void AddUnmarked(Pairing& pairing, std::vector<model::Transaction> unmarked, int64_t days);

}  // namespace orvex::transfers
