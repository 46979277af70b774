// Pieces of configuration loading that the package's tests and fuzzers reach
// directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace orvex::config {

// The account defined by the account.toml at path, for the folder dir and
// its slug; every failure starts with the path.
[[nodiscard]] Result<Account> loadAccount(std::string_view dir, std::string_view slug,
                                          std::string_view path);

// Fails with "PATH: transfer_days must be between 0 and 31" for a value out
// of range; absent is fine.
[[nodiscard]] Status checkTransferDays(std::string_view path, std::optional<int64_t> days);

}  // namespace orvex::config
