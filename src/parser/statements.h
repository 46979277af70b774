// Which files of an account folder are statements: what an import reads and
// what check looks at.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace orvex::parser {

// The statement files of the account's folder, sorted: every regular entry
// but account.toml and hidden ones, narrowed to the account's include
// patterns when it has any. Fails with "read account dir DIR: ...".
[[nodiscard]] Result<std::vector<std::string>> StatementFiles(const config::Account& account);

}  // namespace orvex::parser
