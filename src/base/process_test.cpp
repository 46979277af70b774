#include "base/process.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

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

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  const auto start = std::chrono::steady_clock::now();
  // The grandchild keeps the pipes open; the limit must still end the call.
  auto out = RunProcess({.Argv = {"sh", "-c", "sleep 30 & sleep 30"}, .Timeout = 300ms});
  EXPECT_TRUE(out.TimedOut);
  EXPECT_EQ(out.Failure, "signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunProcess, GrandchildHoldingPipesAfterChildExits) {
  const auto start = std::chrono::steady_clock::now();
  auto out = RunProcess({.Argv = {"sh", "-c", "echo done; sleep 30 &"}, .Timeout = 20s});
  EXPECT_TRUE(out.Ok()) << out.Failure;
  EXPECT_EQ(out.Stdout, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(FormatDuration, Forms) {
  EXPECT_EQ(FormatDuration(2min), "2m0s");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(250ms), "250ms");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
}

}  // namespace
}  // namespace orvex
