/*
 * Checks descriptor ownership, regular-file opening, whole-file reads and directory listings
 * against real kernel objects. The descriptor test watches a pipe for end of file; the others
 * build their files, directories and named pipes in a testutil::TempDir. Failure messages are
 * compared in full, so the wording promised in base/file.h is pinned here too.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace orvex {
namespace {

// The pipe makes closing observable: its reader sees end of file only when no write descriptor is
// left. The write end goes through a move construction and a move assignment before its last owner
// leaves the inner scope.
TEST(UniqueFd, ClosesExactlyOnceWhateverOwnsIt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read(fds[0]);
  {
    UniqueFd write(fds[1]);
    UniqueFd moved = std::move(write);
    EXPECT_FALSE(write);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved);
    ASSERT_EQ(assigned.Get(), fds[1]);
    ASSERT_EQ(::write(assigned.Get(), "x", 1), 1);
  }
  char buf[2];
  EXPECT_EQ(::read(read.Get(), buf, sizeof buf), 1);
  EXPECT_EQ(::read(read.Get(), buf, sizeof buf), 0) << "the write end is still open";
  // Release leaves the descriptor open, so the close below must succeed; one that was already
  // closed would give EBADF.
  const int raw = read.Release();
  EXPECT_FALSE(read);
  EXPECT_EQ(::close(raw), 0) << "a released descriptor was closed";
}

TEST(OpenRegularFile, OnlyRegularFilesOpen) {
  testutil::TempDir dir;
  const std::string file = dir.str() + "/a.csv";
  const std::string pipe = dir.str() + "/pipe.csv";
  testutil::WriteFile(file, "x");
  // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::string failure;  // empty: opens
  };
  // clang-format off
  const Case cases[] = {
      {file, ""},
      {pipe, "open " + pipe + ": not a regular file"},
      {dir.str(), "open " + dir.str() + ": not a regular file"},
      {dir.str() + "/missing", "open " + dir.str() + "/missing: No such file or directory"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto fd = OpenRegularFile(c.path);
    // Opened apart from fd and so with its own offset: reading the byte through fd still leaves
    // 'x' for fgetc.
    auto stream = OpenRegularStream(c.path);
    if (c.failure.empty()) {
      ASSERT_TRUE(fd) << fd.error().message;
      char byte = 0;
      EXPECT_EQ(::read(fd->Get(), &byte, 1), 1);
      ASSERT_TRUE(stream) << stream.error().message;
      EXPECT_EQ(std::fgetc(stream->get()), 'x');
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error().message, c.failure);
      ASSERT_FALSE(stream);
      EXPECT_EQ(stream.error().message, c.failure);
    }
  }
}

TEST(ReadFile, WholeFileOrTheReason) {
  testutil::TempDir dir;
  // More than one read's worth, with a tail that does not fill a chunk.
  std::string big;
  // Each line is its own byte offset (0, 2, 4, 6, 8, 10, 13 and so on), so a lost, repeated or
  // misplaced chunk changes the content.
  while (big.size() < 3 * kReadChunk + 100)
    big += std::to_string(big.size()) + '\n';
  const std::string pipe = dir.str() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  testutil::WriteFile(dir.path / "big", big);
  testutil::WriteFile(dir.path / "empty", "");
  // Exactly 1048576 bytes, the limit passed below, must still read; the next file is one byte over
  // and must be refused.
  testutil::WriteFile(dir.path / "limit", std::string(1 << 20, 'x'));
  testutil::WriteFile(dir.path / "over", std::string((1 << 20) + 1, 'x'));
  const std::string missing = dir.str() + "/missing";
  // One row serves both readers, which differ on a directory: ReadFile fails at the read,
  // ReadRegularFileIfExists at the open. For the missing path regularFailure is empty, because
  // absence is a success without a value.
  struct Case {
    std::string path;
    std::string content;
    std::string failure;         // of ReadFile; empty: reads
    std::string regularFailure;  // of ReadRegularFileIfExists with 1 MiB
  };
  const std::string d = dir.str();
  const std::string notFound = "open " + missing + ": No such file or directory";
  // clang-format off
  const Case cases[] = {
      {d + "/big",   big,                        "",                                 ""},
      {d + "/empty", "",                         "",                                 ""},
      {d + "/limit", std::string(1 << 20, 'x'),  "",                                 ""},
      {d + "/over",  std::string((1 << 20) + 1, 'x'), "",                          "read " + d + "/over: larger than 1 MiB"},
      {d,            "",                         "read " + d + ": Is a directory",   "open " + d + ": not a regular file"},
      {pipe,         "",                         "-",                                "open " + pipe + ": not a regular file"},
      {missing,      "",                         notFound,                           ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.failure != "-") {  // a pipe without a writer would block ReadFile
      auto data = ReadFile(c.path);
      if (c.failure.empty()) {
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(*data, c.content);
      } else {
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().message, c.failure);
      }
    }
    auto maybe = ReadRegularFileIfExists(c.path, 1 << 20);
    if (!c.regularFailure.empty()) {
      ASSERT_FALSE(maybe);
      EXPECT_EQ(maybe.error().message, c.regularFailure);
      continue;
    }
    ASSERT_TRUE(maybe) << maybe.error().message;
    // The Result tells whether reading worked, the optional inside it whether a file was there. An
    // empty file must therefore give an optional holding "", not nullopt.
    if (c.path == missing) {
      EXPECT_FALSE(*maybe);
      continue;
    }
    ASSERT_TRUE(*maybe);
    EXPECT_EQ(**maybe, c.content);
  }
}

TEST(ListDir, EntriesInNameOrderWithRealDirectoriesMarked) {
  testutil::TempDir dir;
  namespace fs = std::filesystem;
  // Created out of name order, so the expected list shows the sorting; '.' comes before the
  // letters, and link stays unmarked although it leads to a directory.
  testutil::WriteFile(dir.path / "b.csv", "");
  testutil::WriteFile(dir.path / ".hidden", "");
  fs::create_directory(dir.path / "a");
  fs::create_directory_symlink(dir.path / "a", dir.path / "link");
  auto entries = ListDir(dir.str());
  ASSERT_TRUE(entries) << entries.error().message;
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : *entries)
    got.emplace_back(e.Name, e.IsDir);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {".hidden", false}, {"a", true}, {"b.csv", false}, {"link", false}}));

  auto file = ListDir(dir.str() + "/b.csv");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "open " + dir.str() + "/b.csv: Not a directory");
  auto missing = ListDir(dir.str() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir.str() + "/none: No such file or directory");
}

}  // namespace
}  // namespace orvex
