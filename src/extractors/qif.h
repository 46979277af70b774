// QIF (Quicken Interchange Format) statements: the transaction sections
// (!Type:Bank, !Type:CCard, and the alike Cash, Oth A and Oth L) and the
// cash of investment sections (!Type:Invst), records of one-letter fields
// ended by "^". Lists (categories, classes, memorised payees, securities)
// are skipped.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "extractors/extract.h"

namespace orvex::extractors {

// One record per transaction in file order: D as the date, T (or U) as the
// amount, P joined with M as the description; split lines do not count. An
// investment record gives one only when its action (N) moves the account's
// cash: T signed by the action, described by the action and the security (Y).
// Dates of the slash forms are read month first unless the file only makes
// sense day first, or as `options.Order` says; dotted dates are day first.
// Fails, with the line, on a broken record, an unknown !Type: or investment
// action, and a file of only lists.
// A file whose every slash date fits both orders takes the order of
// `options.OtherFilesOrder`, and when that proves none it is read month first
// with a warning.
[[nodiscard]] Result<std::vector<Record>> ParseQIF(std::string_view text, const Options& options);

// The order of the file's slash dates as they prove it: DMY when one of them
// only reads day first, MDY when one only reads month first, Auto when none
// does or they contradict each other. It never fails.
DateOrder ProvenDateOrder(std::string_view text);

}  // namespace orvex::extractors
