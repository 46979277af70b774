// Drives the built orvex binary for end-to-end tests: a sandbox directory
// with its own HOME, XDG_CONFIG_HOME, data root and working directory, an
// environment that holds only what the test puts there, and the exit status
// and both output streams of each run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "testutil/testutil.h"

namespace orvex::e2e {

// The path of the orvex binary under test.
std::string Binary();

struct Outcome {
  int Status = -1;  // exit status; -1 when the process did not exit by itself
  std::string Stdout;
  std::string Stderr;
  std::string Failure;  // how the run went wrong (killed, not found), else empty
};

// "status 1\n--- stdout\n...\n--- stderr\n..." for failure messages.
std::ostream& operator<<(std::ostream& os, const Outcome& o);

// What a run must give, byte for byte.
struct Want {
  int status;
  std::string out;
  std::string err;
};

inline void expectRun(const Outcome& got, const Want& want) {
  EXPECT_EQ(got.Status, want.status) << got;
  EXPECT_EQ(got.Stdout, want.out);
  EXPECT_EQ(got.Stderr, want.err);
}

// A temporary directory, removed afterwards, holding
//   home/  the HOME of every run
//   xdg/   its XDG_CONFIG_HOME (the user configuration file is xdg/orvex/config.toml)
//   root/  a data root, created empty
//   work/  the working directory of every run
class Sandbox {
 public:
  Sandbox();

  std::string Dir() const { return tmp_.str(); }
  std::string Home() const { return Dir() + "/home"; }
  std::string XDG() const { return Dir() + "/xdg"; }
  std::string Root() const { return Dir() + "/root"; }
  std::string Work() const { return Dir() + "/work"; }
  std::string UserConfig() const { return XDG() + "/orvex/config.toml"; }

  // The whole environment of a run: HOME, XDG_CONFIG_HOME and PATH, plus the
  // sanitizer options of the test process when set. Tests add or erase.
  std::map<std::string, std::string> Env;
  std::string WorkDir;  // working directory of runs; Work() unless changed
  std::chrono::milliseconds Timeout{std::chrono::seconds(60)};

  // orvex with these arguments.
  Outcome Run(const std::vector<std::string>& args) const;
  // orvex --root Root() with these arguments.
  Outcome RunRoot(const std::vector<std::string>& args) const;

  // A file under the data root (rel is relative to it), folders created.
  void WriteRoot(std::string_view rel, std::string_view content) const;
  // SLUG/account.toml.
  void WriteAccount(std::string_view slug, std::string_view toml) const;
  void WriteUserConfig(std::string_view content) const;
  // Any file; a relative path is taken relative to Dir().
  void Write(const std::filesystem::path& path, std::string_view content) const;

 private:
  testutil::TempDir tmp_;
};

// Runs a program other than orvex in the sandbox, with its environment.
ProcessOutput RunTool(const Sandbox& sb, std::vector<std::string> argv);

// An export format and its peer's commands for a journal file: one that
// must accept the file, one that prints the balance of each account under
// an account name prefix as "ACCOUNT AMOUNT CUR".
struct JournalPeer {
  std::string Format;
  std::vector<std::string> Check;
  std::vector<std::string> Balance;
};
// hledger, ledger and Beancount.
std::vector<JournalPeer> JournalPeers(const std::string& file, const std::string& prefix);

}  // namespace orvex::e2e
