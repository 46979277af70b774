// The command functions of orvex and the dispatcher that picks one. Every
// command receives the resolved data root (absolute, cleaned) and the
// arguments after its name. A new command is declared here, added as a row
// (name, one-line summary, function) to the command table in dispatch.cpp,
// which also prints the usage text, and its source added to CMakeLists.txt.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace orvex::cli {

using CommandFunc = Status (*)(const std::string& root, std::span<const std::string> args);

// The global flags, the data root and the command; args excludes the
// program name.
[[nodiscard]] Status run(std::span<const std::string> args);

// From here on, a signal that ends orvex first kills the programs it runs.
void installSignalHandlers();

// The name of every command, in the order of the usage text.
std::vector<std::string_view> CommandNames();

// Flushes standard output and reports a failure as "orvex: MESSAGE" on the
// error stream; the process exit status.
int finish(const Status& status);

[[nodiscard]] Status cmdConfig(const std::string& root, config::RootSource source);
[[nodiscard]] Status cmdParsers(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdImport(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdRetag(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdLs(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdAccounts(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdReport(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdExport(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdRebuild(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdOverrides(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdSuggest(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdTransfers(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdCheck(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdWeb(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdReconcile(const std::string& root, std::span<const std::string> args);
[[nodiscard]] Status cmdTUI(const std::string& root, std::span<const std::string> args);

}  // namespace orvex::cli
