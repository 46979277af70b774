// The workspace every index command opens: the data root checked, the
// account definitions and rules loaded, the index opened and the rule engine
// built — in that order, so a broken definition never touches the index.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "rules/rules.h"
#include "store/store.h"

namespace orvex::cli {

struct Workspace {
  store::DB DB;
  std::vector<config::Account> Accounts;
  rules::Engine Engine;
};

[[nodiscard]] Result<Workspace> open(const std::string& root);

}  // namespace orvex::cli

namespace orvex::cli {

// Closes the workspace's index; a failure to close is reported only when
// the command itself succeeded.
[[nodiscard]] Status closeAfter(Workspace& ws, Status result);

}  // namespace orvex::cli
