// The check command: every problem of the data root's configuration and
// statements, one a line, errors first; a failure when any is an error.
#include "check/check.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/io.h"
#include "cli/workspace.h"

namespace orvex::cli {

namespace {

// Only 1 takes the singular: "0 errors", "1 error", "2 errors".
std::string count(int64_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace

Status cmdCheck(const std::string& root, std::span<const std::string> args) {
  FlagSet flags("check");
  auto parsed = flags.Parse(args);
  if (!parsed)
    return parsed;
  // Comes before anything under the root is checked; its failure ends the command without a
  // report.
  auto readable = rootPrivate(root);
  if (!readable)
    return readable;
  check::Options options;
  // Failing to find the user configuration's path does not stop the check; the option just keeps
  // its default.
  if (auto path = config::UserConfigPath())
    options.UserConfig = *path;
  auto report = check::Run(root, options);
  // This is the check itself failing to run. Problems it finds arrive inside the report instead.
  if (!report)
    return std::unexpected(report.error());
  for (const auto& p : report->Problems) {
    Out() << (p.Level == check::Severity::Error ? "error: " : "warning: ");
    if (!p.Where.empty())
      Out() << p.Where << ": ";
    Out() << p.What << "\n";
  }
  const int64_t errors = report->Errors();
  // Whatever is not an error counts as a warning, so the two numbers always add up to the problems
  // listed.
  const int64_t warnings = static_cast<int64_t>(report->Problems.size()) - errors;
  if (!report->Problems.empty())
    Out() << "\n";
  Out() << fmt::format("{}, {}, {} checked: {}, {}\n", count(report->Accounts, "account"),
                       count(report->Statements, "statement"), count(report->Rules, "rule"),
                       count(errors, "error"), count(warnings, "warning"));
  // Decided after the list and the summary are written, so a failing check still shows everything.
  // Warnings alone leave the command successful.
  if (errors > 0)
    return Failf("check found {}", count(errors, "error"));
  return {};
}

}  // namespace orvex::cli
