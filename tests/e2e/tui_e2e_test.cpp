// The terminal browser as a user meets it: the built binary inside a private
// tmux server of fixed size, driven with send-keys and read back with
// capture-pane at every step, on a sandboxed data root with CSV statements.
// Also the ways the browser ends before it takes over the terminal.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "e2e/harness.h"

namespace orvex::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kPrompt = "e2e$ ";
// The prompt as capture-pane shows it, trailing blanks cut.
const std::string kShownPrompt = "e2e$";

// A tmux server of its own (its socket under the sandbox) with one window
// running a plain shell in the sandbox's environment.
class Tmux {
 public:
  Tmux(const Sandbox& sb, int width, int height) {
    env_ = {"TMUX_TMPDIR=" + sb.Dir(), "LANG=C.UTF-8", "PATH=" + sb.Env.at("PATH"),
            "HOME=" + sb.Home()};
    std::string shellEnv = "env -i";
    for (const auto& [k, v] : sb.Env)
      shellEnv += " " + k + "='" + v + "'";
    shellEnv += " TERM=tmux-256color LANG=C.UTF-8 PS1='" + kPrompt + "' /bin/sh";
    started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y",
                     std::to_string(height), "-s", "t", "-c", sb.Work(), shellEnv})
                   .Ok();
  }
  ~Tmux() { tmux({"kill-server"}); }

  bool Started() const { return started_; }

  ProcessOutput tmux(std::vector<std::string> args) const {
    ProcessSpec req;
    req.Argv = {"tmux", "-L", socket_};
    req.Argv.insert(req.Argv.end(), args.begin(), args.end());
    req.Env = env_;
    // Generous: a busy machine may keep tmux from answering for a while.
    req.Timeout = 60s;
    return RunProcess(req);
  }

  // Keys as tmux names them ("Enter", "Tab", "C-u", "q").
  void Keys(std::vector<std::string> keys) const {
    keys.insert(keys.begin(), {"send-keys", "-t", "t"});
    ASSERT_TRUE(tmux(keys).Ok());
  }
  void Type(const std::string& text) const {
    ASSERT_TRUE(tmux({"send-keys", "-t", "t", "-l", text}).Ok());
  }

  std::string Screen() const { return tmux({"capture-pane", "-p", "-t", "t"}).Stdout; }
  // With the escape sequences of the attributes and colours.
  std::string StyledScreen() const { return tmux({"capture-pane", "-p", "-e", "-t", "t"}).Stdout; }
  std::string Display(const std::string& format) const {
    std::string out = tmux({"display-message", "-p", "-t", "t", format}).Stdout;
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }

  // The screen once it holds every text and two captures in a row agree (a
  // capture can fall between the title and the rows of one redraw), or the
  // last screen seen after the time limit. The limit only bounds a failing
  // test: a passing one goes on as soon as the screen shows the texts, so it
  // can be generous.
  std::string WaitFor(const std::vector<std::string>& texts, std::chrono::milliseconds limit = 90s,
                      bool styled = false) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string screen, before;
    for (;;) {
      screen = styled ? StyledScreen() : Screen();
      bool all = true;
      for (const auto& t : texts)
        all = all && screen.find(t) != std::string::npos;
      if ((all && screen == before) || std::chrono::steady_clock::now() > end)
        return screen;
      before = all ? screen : std::string();
      std::this_thread::sleep_for(20ms);
    }
  }

  // The line of the screen that starts with prefix, trailing blanks removed.
  static std::string LineWith(const std::string& screen, const std::string& prefix) {
    std::size_t pos = 0;
    while (pos < screen.size()) {
      std::size_t end = screen.find('\n', pos);
      if (end == std::string::npos)
        end = screen.size();
      std::string line = screen.substr(pos, end - pos);
      if (line.starts_with(prefix)) {
        while (!line.empty() && line.back() == ' ')
          line.pop_back();
        return line;
      }
      pos = end + 1;
    }
    return "";
  }

 private:
  // A server of its own each time: a new one on the socket of one that is
  // still shutting down would fail to start.
  static inline int servers = 0;
  std::string socket_ = "orvex-e2e-" + std::to_string(++servers);
  std::vector<std::string> env_;
  bool started_ = false;
};

bool HaveTmux() {
  ProcessSpec req;
  req.Argv = {"tmux", "-V"};
  req.Timeout = 5s;
  return RunProcess(req).Ok();
}

#define EXPECT_SCREEN(screen, text) \
  EXPECT_NE((screen).find(text), std::string::npos) << "missing: " << (text) << "\n" << (screen)

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux())
      GTEST_SKIP() << "tmux is not installed";
    sb.WriteAccount("checking",
                    "name = \"Main checking\"\ncurrency = \"EUR\"\nparser = \"csv\"\n"
                    "[csv]\ndelimiter = \";\"\nskip_rows = 1\n"
                    "date = { col = 0, layout = \"02.01.2006\" }\n"
                    "description = { col = 1 }\n"
                    "amount = { col = 2, decimal = \",\" }\n");
    sb.WriteRoot("checking/2024-01.csv",
                 "Date;Text;Amount\n"
                 "02.01.2024;SALARY ACME;2500,00\n"
                 "05.01.2024;COFFEE CORNER;-3,20\n"
                 "09.01.2024;SUPERMARKET 114;-64,10\n");
    sb.WriteRoot("checking/2024-02.csv",
                 "Date;Text;Amount\n"
                 "03.02.2024;COFFEE CORNER;-3,40\n"
                 "07.02.2024;BOOKSHOP CENTRAL STATION BRANCH;-21,00\n");
    sb.WriteRoot("rules.toml",
                 "[[rule]]\nmatch = \"SALARY*\"\ntag = \"salary\"\n"
                 "[[rule]]\nmatch = \"COFFEE*\"\ntag = \"coffee\"\n");
  }

  // Starts orvex in the pane, with the exit status printed after it.
  void Start(const Tmux& tm, const std::string& env = "") const {
    tm.Type(env + Binary() + " --root " + sb.Root() + "; echo \"orvex exited $?\"");
    tm.Keys({"Enter"});
  }

  // Once the shell prompts: orvex started in the pane, showing its first view.
  void Open(const Tmux& tm, const std::string& env = "") const {
    tm.WaitFor({kShownPrompt});
    Start(tm, env);
    tm.WaitFor({"orvex · accounts"});
  }

  // Opened, with the sandbox's five statement rows imported.
  void OpenImported(const Tmux& tm) const {
    Open(tm);
    tm.Keys({"i"});
    tm.WaitFor({"imported: 5 new, 0 duplicate"});
  }

  // text in tmux's paste buffer.
  void LoadPaste(const Tmux& tm, const std::string& text) {
    sb.Write("paste.txt", text);
    ASSERT_TRUE(tm.tmux({"load-buffer", sb.Dir() + "/paste.txt"}).Ok());
  }

  // The pid of orvex, a child of the pane's shell.
  static pid_t OrvexPid(const Tmux& tm) {
    const std::string shell = tm.Display("#{pane_pid}");
    std::ifstream in("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  Sandbox sb;
};

TEST_F(Browser, ImportTagSearchFilterQuit) {
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  tm.WaitFor({kShownPrompt});
  Start(tm);
  std::string s = tm.WaitFor({"orvex · accounts", "enter open · 2 transactions"});
  EXPECT_SCREEN(s, " Account               Balance         Cur   Txns");
  EXPECT_EQ(tm.Display("#{alternate_on}"), "1");

  tm.Keys({"i"});
  s = tm.WaitFor({"imported: 5 new, 0 duplicate"});
  EXPECT_EQ(Tmux::LineWith(s, " Main checking"), " Main checking         2408.30         EUR   5");

  tm.Keys({"Tab"});
  s = tm.WaitFor({"orvex · transactions · all accounts · 5 rows"});
  EXPECT_EQ(Tmux::LineWith(s, " 2024-02-07"),
            " 2024-02-07  checking  -21.00                   BOOKSHOP CENTRAL STATION BRANCH");
  EXPECT_SCREEN(s, "t tag · x transfer · c clear · / search");

  tm.Keys({"Tab"});
  s = tm.WaitFor({"orvex · report · all accounts · transfers excluded"});
  EXPECT_EQ(Tmux::LineWith(s, " TOTAL"),
            " TOTAL                 EUR   91.70           2500.00         2408.30");
  tm.Keys({"Tab"});
  tm.WaitFor({"orvex · accounts"});

  // Tag the newest row.
  tm.Keys({"2", "t"});
  s = tm.WaitFor({"tag:", "enter confirm · tab complete · esc cancel"});
  tm.Type("books");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"tagged as books"});
  EXPECT_EQ(Tmux::LineWith(s, " 2024-02-07"),
            " 2024-02-07  checking  -21.00        books*     BOOKSHOP CENTRAL STATION BRANCH");

  tm.Keys({"/"});
  tm.WaitFor({"search:"});
  tm.Type("coffee");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"orvex · transactions · all accounts · /coffee · 2 rows", "search: coffee"});
  EXPECT_EQ(s.find("BOOKSHOP"), std::string::npos) << s;

  tm.Keys({"/", "C-u", "Enter"});
  tm.WaitFor({"search cleared"});
  tm.Keys({"u"});
  s = tm.WaitFor(
      {"orvex · transactions · all accounts · untagged · 1 rows", "showing untagged only"});
  EXPECT_SCREEN(s, "SUPERMARKET 114");

  tm.Keys({"q"});
  s = tm.WaitFor({"orvex exited 0\n" + kShownPrompt});
  EXPECT_SCREEN(s, "orvex exited 0\n" + kShownPrompt);
  EXPECT_EQ(tm.Display("#{alternate_on}"), "0");
  EXPECT_EQ(tm.Display("#{cursor_flag}"), "1");
}

TEST_F(Browser, ResizeAndSigterm) {
  Tmux tm(sb, 80, 12);
  ASSERT_TRUE(tm.Started());
  OpenImported(tm);
  tm.Keys({"2"});
  std::string s = tm.WaitFor({"5 rows"});
  // 80 columns: the account and tag columns as wide as their cells, the
  // description the rest.
  EXPECT_EQ(Tmux::LineWith(s, " Date"),
            " Date        Account   Amount        Tag     T  Description");
  EXPECT_EQ(Tmux::LineWith(s, " 2024-01-09"),
            " 2024-01-09  checking  -64.10                   SUPERMARKET 114");
  EXPECT_EQ(Tmux::LineWith(s, " 2024-02-07"),
            " 2024-02-07  checking  -21.00                   BOOKSHOP CENTRAL STATION BRA…");

  ASSERT_TRUE(tm.tmux({"resize-window", "-t", "t", "-x", "120", "-y", "30"}).Ok());
  s = tm.WaitFor({"BOOKSHOP CENTRAL STATION BRANCH"});
  EXPECT_SCREEN(s, "BOOKSHOP CENTRAL STATION BRANCH");

  const pid_t pid = OrvexPid(tm);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  s = tm.WaitFor({"orvex exited 143\n" + kShownPrompt});
  EXPECT_SCREEN(s, "orvex exited 143\n" + kShownPrompt);
  EXPECT_EQ(tm.Display("#{alternate_on}"), "0");
  EXPECT_EQ(tm.Display("#{cursor_flag}"), "1");
  EXPECT_EQ(tm.Display("#{keypad_flag}"), "0");
  // The shell reads lines again: the terminal is out of raw mode.
  tm.Type("echo back");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"\nback\n"});
  EXPECT_SCREEN(s, "\nback\n");
}

// Whatever signal ends the browser, the terminal is given back first and
// the exit status still names the signal. A sanitizer build is told to leave
// SIGSEGV alone so that it reaches the default action.
TEST_F(Browser, EndingSignalsRestoreTheTerminal) {
  struct Case {
    int sig;
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {SIGUSR1, 138}, {SIGUSR2, 140}, {SIGALRM, 142}, {SIGPIPE, 141},
      {SIGHUP,  129}, {SIGQUIT, 131}, {SIGSEGV, 139}, {SIGABRT, 134},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    Tmux tm(sb, 80, 12);
    ASSERT_TRUE(tm.Started());
    Open(tm, "ASAN_OPTIONS=$ASAN_OPTIONS:handle_segv=0:handle_abort=0 ");
    const pid_t pid = OrvexPid(tm);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.sig), 0);
    const std::string exited = "orvex exited " + std::to_string(c.status) + "\n";
    const std::string s = tm.WaitFor({exited});
    EXPECT_SCREEN(s, exited);
    EXPECT_EQ(tm.Display("#{alternate_on}"), "0");
    EXPECT_EQ(tm.Display("#{cursor_flag}"), "1");
    EXPECT_EQ(tm.Display("#{keypad_flag}"), "0");
  }
}

// A month's tagging with the keys made for it, in one session: the import's
// progress, ? and the key that closes it, u without transfers, T with tab
// completion and its question, a tag by hand with the hint on a near tag and
// a long tag's star, R writing a rule, the report's periods and a report
// row's transactions, and an index rebuilt in another terminal.
TEST_F(Browser, MonthEndKeys) {
  sb.WriteRoot("checking/2024-03.csv",
               "Date;Text;Amount\n"
               "01.03.2024;CARD 4411 REWE MARKT 01.03;-12,00\n"
               "05.03.2024;TRANSFER TO SAVINGS;-100,00\n"
               "08.03.2024;CARD 9920 REWE MARKT 08.03;-18,00\n");
  sb.WriteRoot("rules.toml",
               "[[rule]]\nmatch = \"SALARY*\"\ntag = \"salary\"\n"
               "[[rule]]\nmatch = \"COFFEE*\"\ntag = \"coffee\"\n"
               "[[rule]]\nmatch = \"SUPERMARKET*\"\ntag = \"groceries\"\n"
               "[[rule]]\nmatch = \"TRANSFER*\"\ntransfer = true\n");
  // An extractor slow enough for its file to show on the status line.
  sb.WriteAccount("slow",
                  "currency = \"EUR\"\nparser = \"cmd\"\n[cmd]\n"
                  "argv = [\"sh\", \"-c\", \"sleep 1; echo 2024-03-20,SLOW SHOP,-1.00\", "
                  "\"{{file}}\"]\n");
  sb.WriteRoot("slow/s.txt", "x\n");
  Tmux tm(sb, 120, 30);
  ASSERT_TRUE(tm.Started());
  Open(tm);
  tm.Keys({"i"});
  std::string s = tm.WaitFor({"importing file 4 of 4: slow/s.txt"});
  EXPECT_SCREEN(s, "importing file 4 of 4: slow/s.txt");
  tm.WaitFor({"imported: 9 new, 0 duplicate"});

  tm.Keys({"2", "?"});
  s = tm.WaitFor({"orvex · keys of the transactions view"});
  for (const char* text : {"tag every row shown", "a rule from the row", "one row up", "1 ",
                           "the accounts view", "quit"})
    EXPECT_SCREEN(s, text);
  tm.Keys({"x"});
  s = tm.WaitFor({"orvex · transactions · all accounts · 9 rows"});
  EXPECT_EQ(s.find("marked as transfer"), std::string::npos) << "x only closed the keys\n" << s;

  // The rows that need a tag: not the transfer, not the rules' rows.
  tm.Keys({"u"});
  s = tm.WaitFor({"untagged · 4 rows"});
  EXPECT_EQ(s.find("TRANSFER TO SAVINGS"), std::string::npos) << s;
  tm.Keys({"/"});
  tm.Type("rewe");
  tm.Keys({"Enter"});
  tm.WaitFor({"untagged · /rewe · 2 rows"});
  tm.Keys({"T"});
  tm.WaitFor({"tag every row shown:"});
  tm.Type("gro");
  s = tm.WaitFor({"tag every row shown:  gro  groceries"});
  tm.Keys({"Tab"});
  tm.WaitFor({"tag every row shown:  groceries"});
  tm.Keys({"Enter"});
  s = tm.WaitFor({"tag 2 rows as groceries? y/n", "y yes · any other key no"});
  EXPECT_SCREEN(s, "tag 2 rows as groceries? y/n");
  tm.Keys({"y"});
  s = tm.WaitFor({"tagged 2 rows as groceries", "untagged · /rewe · 0 rows"});
  EXPECT_SCREEN(s, "tagged 2 rows as groceries");
  tm.Keys({"/", "C-u", "Enter"});
  tm.WaitFor({"untagged · 2 rows"});

  // By hand: the row's tag to start with, a hint on a near tag, and a tag
  // too long for its column cut before its star.
  tm.Keys({"t"});
  tm.Type("Groceries");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"tagged as Groceries (a known tag is groceries)"});
  EXPECT_SCREEN(s, "tagged as Groceries (a known tag is groceries)");
  tm.Keys({"u"});
  tm.WaitFor({"all accounts · 9 rows"});
  tm.Keys({"t"});
  s = tm.WaitFor({"tag:  Groceries"});
  tm.Keys({"C-u"});
  tm.Type("household-repairs-and-maintenance");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"household-repairs-and-…*  "});
  EXPECT_EQ(Tmux::LineWith(s, " 2024-03-20"),
            " 2024-03-20  slow      -1.00         household-repairs-and-…*     SLOW SHOP");

  // A rule from the bookshop's row, appended to rules.toml.
  tm.Keys({"/"});
  tm.Type("book");
  tm.Keys({"Enter"});
  tm.WaitFor({"/book · 1 rows"});
  tm.Keys({"R"});
  s = tm.WaitFor({"rule pattern:  *BOOKSHOP CENTRAL STATION BRANCH*"});
  tm.Keys({"Enter"});
  tm.WaitFor({"rule tag:"});
  tm.Type("books");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"it tags 1 rows, 0 of them tagged otherwise now (y/n)"});
  EXPECT_SCREEN(s, "add the rule *BOOKSHOP CENTRAL STATION BRANCH* -> books?");
  tm.Keys({"y"});
  s = tm.WaitFor({"rule *BOOKSHOP CENTRAL STATION BRANCH* added to rules.toml, 1 rows changed"});
  std::ifstream rulesFile(sb.Root() + "/rules.toml");
  const std::string rules((std::istreambuf_iterator<char>(rulesFile)),
                          std::istreambuf_iterator<char>());
  EXPECT_NE(rules.find("\n[[rule]]\nmatch = \"*BOOKSHOP CENTRAL STATION "
                       "BRANCH*\"\ntag = \"books\"\n"),
            std::string::npos);
  const Outcome listed = sb.Run({"--root", sb.Root(), "ls", "--search", "book"});
  EXPECT_EQ(listed.Status, 0) << listed;
  EXPECT_NE(listed.Stdout.find("books"), std::string::npos) << listed;
  tm.Keys({"/", "C-u", "Enter"});
  tm.WaitFor({"search cleared"});

  // The report by year, stepped back to 2024, and a row's transactions.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  tm.Keys({"3", "p", "p", "p"});
  tm.WaitFor({"orvex · report · all accounts · " + std::to_string(year) + " · transfers excluded"});
  for (int y = year; y > 2024; --y)
    tm.Keys({"["});
  tm.Keys({"[", "]"});
  s = tm.WaitFor({"orvex · report · all accounts · 2024 · transfers excluded", "report: 2024"});
  EXPECT_EQ(Tmux::LineWith(s, " groceries"),
            " groceries             EUR   94.10           0.00            -94.10          3");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"orvex · transactions · all accounts · groceries · EUR · 2024 · 3 rows"});
  EXPECT_SCREEN(s, "REWE MARKT 08.03");
  EXPECT_SCREEN(s, "SUPERMARKET 114");
  tm.Keys({"Escape"});
  tm.WaitFor({"orvex · report · all accounts · 2024 · transfers excluded", "back to the report"});

  // orvex rebuild in another terminal puts a new index file in place.
  const Outcome rebuilt = sb.Run({"--root", sb.Root(), "rebuild"});
  ASSERT_EQ(rebuilt.Status, 0) << rebuilt;
  tm.Keys({"2", "x"});
  s = tm.WaitFor({"reopened the index, replaced on disk · marked as transfer"});
  EXPECT_SCREEN(s, "reopened the index, replaced on disk · marked as transfer");
  EXPECT_EQ(s.find("readonly"), std::string::npos) << s;
  tm.Keys({"q"});
  tm.WaitFor({"orvex exited 0"});
}

// Ctrl-C while an import runs an extractor that would take minutes: the
// browser ends at once, its terminal given back and the extractor gone.
TEST_F(Browser, CtrlCDuringAnImport) {
  sb.WriteAccount("slow",
                  "currency = \"EUR\"\nparser = \"cmd\"\n[cmd]\n"
                  "argv = [\"sh\", \"-c\", \"echo $$ > ../extractor.pid; exec sleep 600\", "
                  "\"{{file}}\"]\n");
  sb.WriteRoot("slow/s.txt", "x\n");
  const std::string pidFile = sb.Root() + "/extractor.pid";
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  Open(tm);
  tm.Keys({"i"});
  pid_t extractor = 0;
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(pidFile);
    if (in >> extractor && extractor > 0)
      break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(extractor, 0) << "the extractor did not start";
  tm.Keys({"C-c"});
  // The interactive shell drops the rest of the line after a job that
  // Ctrl-C ended; it is asked for the status once it reads lines again.
  tm.Type("echo \"orvex exited $?\"");
  tm.Keys({"Enter"});
  const std::string s = tm.WaitFor({"orvex exited 130\n"});
  EXPECT_SCREEN(s, "orvex exited 130\n");
  EXPECT_EQ(tm.Display("#{alternate_on}"), "0");
  const auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(extractor) + "/stat");
    std::string line;
    return !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
  };
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!gone() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone()) << "extractor " << extractor << " runs on";
  if (!gone())
    kill(extractor, SIGKILL);
}

// A terminal that cannot place the cursor is refused before anything is
// drawn.
TEST_F(Browser, TerminalWithoutCursorAddressing) {
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  tm.WaitFor({kShownPrompt});
  Start(tm, "TERM=dumb ");
  const std::string want =
      "orvex: open terminal: terminal type dumb cannot move the cursor\norvex exited 1\n";
  const std::string s = tm.WaitFor({want});
  EXPECT_SCREEN(s, want);
}

// A paste of 100 KB into the tag field: the field keeps its 64 characters
// and the browser answers the next key without working through the rest.
TEST_F(Browser, LongPasteIntoTheTagField) {
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  OpenImported(tm);
  tm.Keys({"2", "t"});
  tm.WaitFor({"tag:", "enter confirm · tab complete · esc cancel"});
  std::string paste;
  for (int i = 0; paste.size() < 100 * 1024; ++i)
    paste += static_cast<char>('a' + i % 26);
  LoadPaste(tm, paste);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(tm.tmux({"paste-buffer", "-t", "t"}).Ok());
  tm.Keys({"Enter"});
  const std::string tag = paste.substr(0, 64);
  const std::string s = tm.WaitFor({"tagged as " + tag});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_SCREEN(s, "tagged as " + tag);
  std::cout << "100 KB paste and enter answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  tm.Keys({"q"});
  tm.WaitFor({"orvex exited 0"});
}

// A line break in pasted text does not confirm the field: the terminal
// marks the paste, and the break becomes a space.
TEST_F(Browser, PastedLineBreaksDoNotConfirm) {
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  OpenImported(tm);
  tm.Keys({"2", "t"});
  tm.WaitFor({"tag:", "enter confirm · tab complete · esc cancel"});
  LoadPaste(tm, "books\nand more\n");
  ASSERT_TRUE(tm.tmux({"paste-buffer", "-p", "-t", "t"}).Ok());
  std::string s = tm.WaitFor({"books and more"});
  EXPECT_SCREEN(s, "books and more");
  EXPECT_SCREEN(s, "enter confirm · tab complete · esc cancel");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"tagged as books and more"});
  EXPECT_SCREEN(s, "tagged as books and more");
  tm.Keys({"q"});
  tm.WaitFor({"orvex exited 0"});
}

// Bytes from the terminal that are no UTF-8 cost only themselves: the keys
// after them still work, and typed text around them stays whole.
TEST_F(Browser, BytesThatAreNoUTF8) {
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  OpenImported(tm);
  ASSERT_TRUE(tm.tmux({"send-keys", "-t", "t", "-H", "c3"}).Ok());
  tm.Keys({"2"});
  std::string s = tm.WaitFor({"orvex · transactions · all accounts · 5 rows"});
  EXPECT_SCREEN(s, "orvex · transactions · all accounts · 5 rows");
  tm.Keys({"/"});
  tm.WaitFor({"search:"});
  tm.Type("caf");
  ASSERT_TRUE(tm.tmux({"send-keys", "-t", "t", "-H", "ff", "80", "e4", "b8"}).Ok());
  tm.Type("\u00e9");
  tm.Keys({"Enter"});
  s = tm.WaitFor({"orvex · transactions · all accounts · /caf\u00e9 · 0 rows"});
  EXPECT_SCREEN(s, "orvex · transactions · all accounts · /caf\u00e9 · 0 rows");
  tm.Keys({"q"});
  s = tm.WaitFor({"orvex exited 0"});
  EXPECT_SCREEN(s, "orvex exited 0");
}

// Control characters in statement text never reach the terminal, and wide
// characters keep the columns aligned.
TEST_F(Browser, ControlAndWideCharacters) {
  sb.WriteRoot("checking/2024-03.csv",
               "Date;Text;Amount\n"
               "01.03.2024;EVIL\x1b[2J\aTEXT;-1,00\n"
               "02.03.2024;CAFÉ 東京;-4,50\n");
  Tmux tm(sb, 100, 24);
  ASSERT_TRUE(tm.Started());
  Open(tm);
  tm.Keys({"i"});
  tm.WaitFor({"imported: 7 new, 0 duplicate"});
  tm.Keys({"2"});
  const std::string s = tm.WaitFor({"7 rows"});
  EXPECT_EQ(Tmux::LineWith(s, " 2024-03-02"),
            " 2024-03-02  checking  -4.50                    CAFÉ 東京");
  EXPECT_EQ(Tmux::LineWith(s, " 2024-03-01"),
            " 2024-03-01  checking  -1.00                    EVIL\uFFFD[2J\uFFFDTEXT");
  EXPECT_SCREEN(s, "orvex · transactions") << "the screen was not cleared";
  tm.Keys({"q"});
  tm.WaitFor({"orvex exited 0"});
}

// The cursor row's colours as the terminal allows: the 256-colour palette,
// the nearest of 8 colours, or reverse video when colours are off.
TEST_F(Browser, ColoursFollowTheTerminal) {
  struct Case {
    const char* name;
    std::string env;
    std::string want;  // in the cursor row
    std::string never;
  };
  const std::vector<Case> cases = {
      {"256 colours", "", "\x1b[97m\x1b[48;5;62m 2024-02-07", "\x1b[7m"},
      {"8 colours", "TERM=xterm ", "\x1b[37m\x1b[44m 2024-02-07", "48;5;"},
      {"NO_COLOR", "NO_COLOR=1 ", "\x1b[7m 2024-02-07", "48;5;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux tm(sb, 100, 24);
    ASSERT_TRUE(tm.Started());
    Open(tm, c.env);
    tm.Keys({"i"});
    tm.WaitFor({"imported:"});
    tm.Keys({"2"});
    tm.WaitFor({"5 rows"});
    // The frame may reach tmux in pieces: wait for the cursor row's colours.
    const std::string s = tm.WaitFor({c.want}, 90s, true);
    EXPECT_NE(s.find(c.want), std::string::npos) << s;
    EXPECT_EQ(s.find(c.never), std::string::npos) << s;
    tm.Keys({"q"});
    tm.WaitFor({"orvex exited 0"});
  }
}

// Without a terminal the browser fails only after loading, so a load failure
// is what the user sees, and nothing reaches standard output.
TEST(BrowserStart, FailuresBeforeTheScreenChanges) {
  Sandbox sb;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no command",
       {"--root", sb.Root()},
       "orvex: open terminal: standard input is not a terminal\n"},
      {"tui with an argument, which it does not take",
       {"--root", sb.Root(), "tui", "extra"},
       "orvex: tui takes no arguments, got \"extra\"\n"},
      {"tui -h, which only lists its flags",
       {"--root", sb.Root(), "tui", "-h"},
       "Usage of tui:\norvex: flag: help requested\n"},
      {"missing data root",
       {"--root", sb.Root() + "/none"},
       "orvex: data root " + sb.Root() + "/none is not readable: stat " + sb.Root() +
           "/none: No such file or directory; create it with mkdir -p " + sb.Root() +
           "/none and put one folder per account in it, or see where orvex looks with orvex "
           "config\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = sb.Run(c.args);
    EXPECT_EQ(got.Status, 1) << got;
    EXPECT_EQ(got.Stdout, "");
    EXPECT_EQ(got.Stderr, c.err);
  }

  // An index whose accounts cannot be listed: the first load fails.
  Sandbox broken;
  ProcessSpec make;
  make.Argv = {"sqlite3", broken.Root() + "/.orvex/index.db",
               "CREATE VIEW accounts AS SELECT 1 AS id, 'x' AS slug;"};
  std::filesystem::create_directories(broken.Root() + "/.orvex");
  const ProcessOutput made = RunProcess(make);
  ASSERT_TRUE(made.Ok()) << made.Failure << made.Stderr;
  const Outcome got = broken.Run({"--root", broken.Root()});
  EXPECT_EQ(got.Status, 1) << got;
  EXPECT_EQ(got.Stdout, "");
  EXPECT_EQ(got.Stderr, "orvex: list accounts: no such column: name\n");
}

}  // namespace
}  // namespace orvex::e2e
