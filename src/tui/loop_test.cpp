// The event loop and Run on a fake screen that replays messages and records
// the frames it is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testutil/testutil.h"
#include "tui/screen.h"
#include "tui/tui.h"

namespace orvex::tui {
namespace {

// Drives Run and Loop without a terminal: a scripted screen hands out messages from a list and
// writes each frame as plain text to a log. The log belongs to the fixture, not the screen,
// because Run owns the screen and destroys it before a test can look. The opener builds the screen
// only when Run calls it, so the log also tells whether Run got that far. A script without a quit
// key ends with the read failure.
struct ScreenLog {
  std::vector<std::string> frames;
  bool opened = false;
  bool closed = false;
};

class FakeScreen : public Screen {
 public:
  FakeScreen(std::vector<Msg> input, ScreenLog& log) : input_(std::move(input)), log_(log) {}
  Result<Msg> Read() override {
    if (next_ >= input_.size())
      return Fail("no more input");
    return input_[next_++];
  }
  Status Draw(const Frame& frame) override {
    // Recorded before the failure is returned, so a frame that fails to draw still counts in the
    // log.
    log_.frames.push_back(PlainText(frame));
    if (failDraw)
      return Fail("draw failed");
    return {};
  }
  Status Close() override {
    log_.closed = true;
    return {};
  }
  bool failDraw = false;

 private:
  std::vector<Msg> input_;
  std::size_t next_ = 0;
  ScreenLog& log_;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Open(root.str() + "/.orvex/index.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
  }

  ScreenOpener Opener(std::vector<Msg> input) {
    // The messages are captured by value because the parameter is gone by the time Run calls the
    // opener.
    return [this, input]() -> Result<std::unique_ptr<Screen>> {
      log.opened = true;
      return std::make_unique<FakeScreen>(input, log);
    };
  }

  testutil::TempDir root;
  store::DB db;
  rules::Engine engine;
  ScreenLog log;
};

TEST_F(LoopTest, DrawsAfterEveryMessageUntilQuit) {
  // Five messages give three frames: q returns from Loop before a draw, and the 3 behind it is
  // never read.
  Status ran = tui::Run(root.str(), db, {}, engine,
                        Opener({SizeMsg{80, 9}, Key("2"), Msg{}, Key("q"), Key("3")}));
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(log.closed);
  ASSERT_EQ(log.frames.size(), 3u) << "size, key, ignored message; none after quit";
  EXPECT_TRUE(log.frames[0].starts_with(" orvex · accounts \n"));
  EXPECT_TRUE(log.frames[1].starts_with(" orvex · transactions · all accounts · 0 rows \n"));
  EXPECT_EQ(log.frames[2], log.frames[1]);
}

TEST_F(LoopTest, ScreenFailuresEndTheLoop) {
  Status ran = tui::Run(root.str(), db, {}, engine, Opener({SizeMsg{80, 9}}));
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "no more input");
  EXPECT_TRUE(log.closed) << "the terminal is given back after a failure";

  Model m = New(root.str(), db, {}, engine);
  ScreenLog drawLog;
  FakeScreen screen({SizeMsg{80, 9}, Key("q")}, drawLog);
  screen.failDraw = true;
  Status looped = Loop(m, screen);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message, "draw failed");
}

TEST_F(LoopTest, FirstLoadFailureLeavesTheTerminalAlone) {
  // The first query of the load is the one for accounts, so renaming that table makes Run return
  // before it calls the opener.
  ASSERT_TRUE(db.Exec("ALTER TABLE accounts RENAME TO gone"));
  Status ran = tui::Run(root.str(), db, {}, engine, Opener({SizeMsg{80, 9}, Key("q")}));
  ASSERT_FALSE(ran);
  // Searching backwards from position 0 makes this a prefix test; the rest of the message is the
  // database's.
  EXPECT_EQ(ran.error().message.rfind("list accounts: ", 0), 0u) << ran.error().message;
  EXPECT_FALSE(log.opened);
}

TEST_F(LoopTest, OpenFailureIsReturned) {
  Status ran = tui::Run(root.str(), db, {}, engine, []() -> Result<std::unique_ptr<Screen>> {
    return Fail("open terminal: no");
  });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "open terminal: no");
}

}  // namespace
}  // namespace orvex::tui
