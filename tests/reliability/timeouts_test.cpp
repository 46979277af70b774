// Outside programs that never end: an extractor whose own child keeps
// running, and a pdftotext that hangs. Each call must end at its time limit
// (shortened here; the product limit is two minutes) with the time-out
// message, and leave no process of the child's behind.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "parser/cmd.h"
#include "parser/parser.h"
#include "parser/pdftext.h"
#include "testutil/testutil.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

// A process is gone when it no longer exists or is a zombie waiting for a
// parent that is not ours to reap.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds grace) {
  auto end = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < end) {
    if (Gone(pid))
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return Gone(pid);
}

class Timeouts : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    std::string path = (dir.path / name).string();
    testutil::WriteFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  pid_t pidIn(const std::string& name) {
    std::ifstream in(dir.path / name);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  testutil::TempDir dir;
};

TEST_F(Timeouts, ExtractorWithAChildOfItsOwn) {
  // The grandchild keeps the output pipes open and ignores the end of its parent.
  std::string ex = script("forks.sh",
                          "sh -c 'echo $$ > grandchild.pid; exec sleep 300' &\n"
                          "echo $$ > child.pid\necho 2024-01-01,a,1\nexec sleep 300\n");
  std::string file = (dir.path / "s.bin").string();
  testutil::WriteFile(file, "");
  config::Account account{
      .Slug = "ext", .Dir = dir.path.string(), .Currency = "EUR", .Parser = "cmd"};
  account.Cmd = config::CmdConfig{.Argv = {ex, "{{file}}"}};
  auto parser = parser::cmdFactory(400ms)(account);
  ASSERT_TRUE(parser.has_value());

  auto start = std::chrono::steady_clock::now();
  auto got = (*parser)->Parse(file, account);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "extractor [" + ex + " " + file + "] timed out after 400ms");
  EXPECT_LT(took, 5s);
  pid_t child = pidIn("child.pid"), grandchild = pidIn("grandchild.pid");
  ASSERT_GT(child, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(GoneWithin(child, 2000ms)) << "the extractor " << child << " still runs";
  EXPECT_TRUE(GoneWithin(grandchild, 2000ms))
      << "the extractor's child " << grandchild << " still runs";
  if (!Gone(grandchild))
    kill(grandchild, SIGKILL);
}

TEST_F(Timeouts, PdftotextThatHangs) {
  std::filesystem::create_directory(dir.path / "bin");
  std::string fake = (dir.path / "bin" / "pdftotext").string();
  testutil::WriteFile(fake, "#!/bin/sh\necho $$ > " + (dir.path / "pdftotext.pid").string() +
                                "\nsleep 300 &\necho $! > " + (dir.path / "sleeper.pid").string() +
                                "\nwait\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((dir.path / "bin").string() + ":" + oldPath).c_str(), 1);

  auto start = std::chrono::steady_clock::now();
  auto got = parser::pdfToText("/x/statement.pdf", 400ms);
  auto took = std::chrono::steady_clock::now() - start;
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "pdftotext timed out after 400ms on /x/statement.pdf");
  EXPECT_LT(took, 5s);
  pid_t tool = pidIn("pdftotext.pid"), sleeper = pidIn("sleeper.pid");
  ASSERT_GT(tool, 0);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(GoneWithin(tool, 2000ms));
  EXPECT_TRUE(GoneWithin(sleeper, 2000ms)) << "pdftotext's child " << sleeper << " still runs";
  if (!Gone(sleeper))
    kill(sleeper, SIGKILL);
}

}  // namespace
}  // namespace orvex
