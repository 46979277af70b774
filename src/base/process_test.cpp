#include "base/process.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

// A process is gone when it no longer exists or is a zombie waiting for a
// parent that is not ours to reap.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool goneWithin(pid_t pid, std::chrono::milliseconds grace) {
  const auto end = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < end) {
    if (gone(pid))
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return gone(pid);
}

pid_t pidIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(RunProcess, CollectsBothStreamsAndStatus) {
  auto out = RunProcess({.Argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  EXPECT_EQ(out.Stdout, "out\n");
  EXPECT_EQ(out.Stderr, "err\n");
  EXPECT_EQ(out.ExitCode, 3);
  EXPECT_EQ(out.Failure, "exit status 3");
  EXPECT_FALSE(out.TimedOut);
}

TEST(RunProcess, Success) {
  auto out = RunProcess({.Argv = {"printf", "%s|", "a b", "c"}});
  EXPECT_TRUE(out.Ok()) << out.Failure;
  EXPECT_EQ(out.Stdout, "a b|c|");
}

TEST(RunProcess, WorkingDirectoryAndEmptyStdin) {
  testutil::TempDir dir;
  auto out = RunProcess({.Argv = {"sh", "-c", "pwd; cat"}, .Dir = dir.str()});
  EXPECT_TRUE(out.Ok()) << out.Failure;
  EXPECT_EQ(out.Stdout, dir.str() + "\n");
}

TEST(RunProcess, NotFound) {
  auto out = RunProcess({.Argv = {"orvex-no-such-program"}});
  EXPECT_TRUE(out.NotFound);
  EXPECT_EQ(out.Failure, "exec: \"orvex-no-such-program\": executable file not found in $PATH");
}

// A program found only through an empty or relative PATH entry is not run:
// it would be whatever lies in the working directory.
TEST(RunProcess, OnlyAbsolutePathEntriesAreSearched) {
  testutil::TempDir dir;
  const auto bin = dir.path / "bin";
  const auto work = dir.path / "work";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(work);
  for (const auto& [where, says] : {std::pair{bin, "shipped"}, std::pair{work, "planted"}}) {
    testutil::WriteFile(where / "orvex-probe", fmt::format("#!/bin/sh\necho {}\n", says));
    std::filesystem::permissions(where / "orvex-probe", std::filesystem::perms::owner_all);
  }
  const char* saved = std::getenv("PATH");
  const std::string restore = saved != nullptr ? saved : "";
  struct Case {
    std::string path;
    std::string out;  // empty: not found
  };
  // clang-format off
  const std::string b = bin.string();
  const std::vector<Case> cases = {
      {fmt::format(".:{}", b),       "shipped\n"},
      {fmt::format(":{}", b),        "shipped\n"},
      {fmt::format("{}::.", b),      "shipped\n"},
      {"work/..:.:",                 ""},
      {"",                           ""},
      {fmt::format("../work:{}", b), "shipped\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    auto out = RunProcess({.Argv = {"orvex-probe"}, .Dir = work.string()});
    ::setenv("PATH", restore.c_str(), 1);
    if (c.out.empty()) {
      EXPECT_TRUE(out.NotFound) << out.Stdout;
    } else {
      EXPECT_TRUE(out.Ok()) << out.Failure;
      EXPECT_EQ(out.Stdout, c.out);
    }
  }
}

// The child leaves a grandchild that holds the pipes open and outlives it
// unless its group is killed: at the time limit, or once the child ended.
TEST(RunProcess, NothingOfTheChildOutlivesTheCall) {
  const std::string grandchild =
      "sh -c 'echo $$ > grandchild.pid; exec sleep 300' & "
      "until [ -s grandchild.pid ]; do sleep 0.01; done; ";
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds timeout;
    std::string failure;
    std::string output;
  };
  // clang-format off
  const Case cases[] = {
      {"time limit",        grandchild + "echo $$ > child.pid; echo started; exec sleep 300", 3s,   "signal: killed", "started\n"},
      {"child ended first", grandchild + "echo $$ > child.pid; echo done",                    120s, "",               "done\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    auto out = RunProcess({.Argv = {"sh", "-c", c.script}, .Dir = dir.str(), .Timeout = c.timeout});
    // Well before the sleeps would end, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100s);
    EXPECT_EQ(out.Failure, c.failure);
    EXPECT_EQ(out.TimedOut, !c.failure.empty());
    EXPECT_EQ(out.Stdout, c.output);
    for (const char* file : {"child.pid", "grandchild.pid"}) {
      const pid_t pid = pidIn(dir.path / file);
      ASSERT_GT(pid, 0) << file;
      EXPECT_TRUE(goneWithin(pid, 60s)) << file << ": " << pid << " still runs";
      if (!gone(pid))
        ::kill(pid, SIGKILL);
    }
  }
}

// Both streams count towards one limit; a child that goes beyond it is
// killed at once, however much it would still write.
TEST(RunProcess, OutputLimit) {
  struct Case {
    const char* name;
    std::string script;
    std::string failure;
  };
  // clang-format off
  const Case cases[] = {
      {"exactly the limit",         "head -c 65536 /dev/zero",                                   ""},
      {"stdout beyond it",          "head -c 65537 /dev/zero",                                   "output of sh exceeds 64 KiB"},
      {"both streams together",     "head -c 40000 /dev/zero; head -c 40000 /dev/zero >&2",      "output of sh exceeds 64 KiB"},
      {"endless output",            "exec cat /dev/zero",                                        "output of sh exceeds 64 KiB"},
      {"endless on stderr, no exit", "cat /dev/zero >&2; sleep 30",                               "output of sh exceeds 64 KiB"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    auto out = RunProcess({.Argv = {"sh", "-c", c.script}, .OutputLimit = 64 * 1024});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(out.Failure, c.failure);
    EXPECT_EQ(out.TooLarge, !c.failure.empty());
    EXPECT_FALSE(out.TimedOut);
    EXPECT_LE(out.Stdout.size() + out.Stderr.size(), 64u * 1024);
  }
}

// What a handler of a signal that ends orvex calls: every running child's
// group goes at once, not at the time limit.
TEST(KillChildProcesses, EndsTheGroupsOfRunningChildren) {
  testutil::TempDir dir;
  const std::string script =
      "sleep 300 & echo $! > grandchild.pid; echo $$ > child.pid; echo started; wait";
  ProcessOutput out;
  std::thread run([&] {
    out = RunProcess({.Argv = {"sh", "-c", script}, .Dir = dir.str(), .Timeout = 10min});
  });
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (pidIn(dir.path / "child.pid") <= 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  const pid_t child = pidIn(dir.path / "child.pid");
  const pid_t grandchild = pidIn(dir.path / "grandchild.pid");
  KillChildProcesses();
  run.join();
  ASSERT_GT(child, 0);
  EXPECT_EQ(out.Failure, "signal: killed");
  EXPECT_FALSE(out.TimedOut);
  EXPECT_TRUE(goneWithin(grandchild, 60s)) << grandchild << " still runs";
  if (!gone(grandchild))
    ::kill(grandchild, SIGKILL);
}

TEST(FormatDuration, Forms) {
  EXPECT_EQ(FormatDuration(2min), "2m0s");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(250ms), "250ms");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
}

}  // namespace
}  // namespace orvex
