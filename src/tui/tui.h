// The terminal browser's entry: loads the index into a new model and runs it
// in the terminal's alternate screen until the user quits.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::tui {

// A failure of the first load is returned before the terminal is touched.
[[nodiscard]] Status Run(std::string root, store::DB& db, std::vector<config::Account> accounts,
                         const rules::Engine& engine);

}  // namespace orvex::tui
