#include "base/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

TEST(OpenRegularFile, OnlyRegularFilesOpen) {
  testutil::TempDir dir;
  const std::string file = dir.str() + "/a.csv";
  const std::string pipe = dir.str() + "/pipe.csv";
  testutil::WriteFile(file, "x");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::string failure;  // empty: opens
  } cases[] = {
      {file, ""},
      {pipe, "open " + pipe + ": not a regular file"},
      {dir.str(), "open " + dir.str() + ": not a regular file"},
      {dir.str() + "/missing", "open " + dir.str() + "/missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto fd = OpenRegularFile(c.path);
    if (c.failure.empty()) {
      ASSERT_TRUE(fd) << fd.error().message;
      char byte = 0;
      EXPECT_EQ(::read(*fd, &byte, 1), 1);
      ::close(*fd);
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace orvex
