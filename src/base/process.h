// Runs one outside program to completion: an argument list and no shell, a
// working directory, empty standard input, both output streams collected in
// memory up to a size limit, and a time limit. The child leads its own process group, and the
// whole group is killed at the limit or once the child has ended, so nothing
// it started can keep the caller waiting. The child is killed when the
// thread that started it dies, KillChildProcesses ends every group, and when
// the caller is killed outright a guard process (started with the first
// child, as long-lived as the caller) ends the groups still running.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

// What a child may write to its two output streams together before it is
// killed: far beyond any statement's text, far below what the machine holds.
inline constexpr std::size_t kOutputLimit = std::size_t{256} << 20;

struct ProcessSpec {
  std::vector<std::string> Argv;  // Argv[0] is looked up in PATH unless it holds a '/'
  std::string Dir;                // working directory; empty = the caller's
  std::chrono::milliseconds Timeout{std::chrono::minutes(2)};
  std::optional<std::vector<std::string>> Env;  // "K=V" entries; absent = inherited
  std::size_t OutputLimit = kOutputLimit;       // bytes of stdout and stderr together
};

struct ProcessOutput {
  std::string Stdout;
  std::string Stderr;
  // The program could not be found; Failure says so too, but a caller may
  // word this case its own way.
  bool NotFound = false;
  bool TimedOut = false;  // killed at the time limit
  bool TooLarge = false;  // killed for output beyond the limit; the outputs hold what came before
  int ExitCode = -1;      // when the child exited by itself
  int Signal = 0;         // when a signal ended it
  // Empty on success; otherwise what went wrong, e.g. "exit status 1",
  // "signal: killed", "output of x exceeds 256 MiB" or
  // "exec: \"x\": executable file not found in $PATH".
  std::string Failure;

  bool Ok() const { return Failure.empty(); }
};

// Never fails as a call: whatever went wrong, a program that cannot start
// included, is in the output's Failure. The child is gone on return.
[[nodiscard]] ProcessOutput RunProcess(const ProcessSpec& req);

// Kills the process group of every child that RunProcess is running. Only
// async-signal-safe calls: for the handler of a signal that ends orvex.
// When orvex is killed outright the guard does this.
void KillChildProcesses();

// A duration as "2m0s", "1.5s", "250ms".
std::string FormatDuration(std::chrono::milliseconds d);

}  // namespace orvex
