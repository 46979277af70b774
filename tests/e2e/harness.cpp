// The sandbox and runner of the end-to-end tests.
#include "e2e/harness.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/process.h"

namespace orvex::e2e {

// The path is fixed when the tests are compiled, through the ORVEX_BIN macro.
std::string Binary() {
  return ORVEX_BIN;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "status " << o.Status;
  if (!o.Failure.empty())
    os << " (" << o.Failure << ")";
  return os << "\n--- stdout\n" << o.Stdout << "\n--- stderr\n" << o.Stderr;
}

// Env is built from nothing, so settings of the developer's shell cannot change a result. The
// umask applies to the whole test process and stays in force after the sandbox is gone.
Sandbox::Sandbox() {
  // Folders and files the group may not write, whatever the caller's umask:
  // orvex refuses a data root others can change.
  ::umask(022);
  for (const std::string& d : {Home(), XDG(), Root(), Work()}) {
    std::filesystem::create_directories(d);
  }
  WorkDir = Work();
  Env["HOME"] = Home();
  Env["XDG_CONFIG_HOME"] = XDG();
  // getenv gives null when PATH is unset, and a string must not be built from null.
  const char* path = std::getenv("PATH");
  Env["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  // With its own environment, a sanitizer build of orvex would not see the caller's options unless
  // they were copied.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name))
      Env[name] = v;
  }
}

Outcome Sandbox::Run(const std::vector<std::string>& args) const {
  ProcessSpec req;
  req.Argv.push_back(Binary());
  req.Argv.insert(req.Argv.end(), args.begin(), args.end());
  req.Dir = WorkDir;
  req.Timeout = Timeout;
  std::vector<std::string> env;
  for (const auto& [k, v] : Env)
    env.push_back(k + "=" + v);
  req.Env = std::move(env);
  ProcessOutput p = RunProcess(req);
  Outcome o;
  // A killed, timed out or unfound program becomes -1, which no real exit status equals, so a test
  // that expects status 1 cannot pass on a crash.
  o.Status = p.Signal == 0 && !p.TimedOut && !p.NotFound ? p.ExitCode : -1;
  o.Stdout = std::move(p.Stdout);
  o.Stderr = std::move(p.Stderr);
  if (o.Status < 0)
    o.Failure = p.Failure;
  return o;
}

// The root flag goes before the command name; a test that needs another root calls Run itself.
Outcome Sandbox::RunRoot(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"--root", Root()};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all);
}

// rel must not start with a slash: joining an absolute path would replace the root.
void Sandbox::WriteRoot(std::string_view rel, std::string_view content) const {
  testutil::WriteFile(std::filesystem::path(Root()) / rel, content);
}

void Sandbox::WriteAccount(std::string_view slug, std::string_view toml) const {
  WriteRoot(std::string(slug) + "/account.toml", toml);
}

void Sandbox::WriteUserConfig(std::string_view content) const {
  testutil::WriteFile(UserConfig(), content);
}

void Sandbox::Write(const std::filesystem::path& path, std::string_view content) const {
  testutil::WriteFile(path.is_absolute() ? path : tmp_.path / path, content);
}

// Uses Work() even if the test changed WorkDir, and does not apply the sandbox's Timeout.
ProcessOutput RunTool(const Sandbox& sb, std::vector<std::string> argv) {
  std::vector<std::string> env;
  for (const auto& [k, v] : sb.Env)
    env.push_back(k + "=" + v);
  return RunProcess(ProcessSpec{.Argv = std::move(argv), .Dir = sb.Work(), .Env = env});
}

// The prefix serves as a regular expression in the balance commands, and only the Beancount query
// anchors it at the start. ledger needs the newline spelled out in its format, while hledger ends
// each line itself.
std::vector<JournalPeer> JournalPeers(const std::string& file, const std::string& prefix) {
  return {
      {"hledger",
       {"hledger", "--strict", "-f", file, "check"},
       {"hledger", "-f", file, "balance", prefix, "--flat", "--no-total", "--format",
        "%(account) %(total)"}},
      {"ledger",
       {"ledger", "-f", file, "--pedantic", "balance"},
       {"ledger", "-f", file, "balance", prefix, "--flat", "--no-total", "--balance-format",
        "%(account) %(display_total)\n"}},
      {"beancount",
       {"bean-check", file},
       {"bean-query", "-q", "-f", "csv", file,
        "SELECT account, sum(position) WHERE account ~ '^" + prefix +
            "' GROUP BY account ORDER BY account"}},
  };
}

}  // namespace orvex::e2e
