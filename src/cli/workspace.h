// The workspace every index command opens: the data root checked, the
// account definitions and rules loaded, the index opened and the rule engine
// built — in that order, so a broken definition never touches the index.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  config::Rules Rules;  // as loaded, for what import reports of them
};

// Succeeds when the data root can be queried; else "data root ROOT is not
// readable: stat ROOT: ...". Nothing is created.
[[nodiscard]] Status rootReadable(const std::string& root);

// Succeeds when slug is empty or names an account of the index or of the
// data root; else "--account SLUG: no such account (accounts: a, b)".
[[nodiscard]] Status knownAccount(Workspace& ws, std::string_view slug);

// rootReadable, then config::CheckRootPrivate: for the commands that may run
// an account's extractor.
[[nodiscard]] Status rootPrivate(const std::string& root);

// How a command holds the index.
enum class IndexAccess {
  Open,  // the index itself, created when missing
  Copy,  // a private copy (store::OpenCopy): the file is neither created nor changed
  // the file for reading only, neither created nor changed; no file reads
  // as an empty index
  ReadOnly,
};

// Opens the workspace, runs fn on it and closes the index on every way out;
// a failure to close is reported only when fn itself succeeded.
[[nodiscard]] Status withWorkspace(const std::string& root,
                                   const std::function<Status(Workspace&)>& fn,
                                   IndexAccess access = IndexAccess::Open);

}  // namespace orvex::cli
