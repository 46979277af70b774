// ncurses is used through its wide-character interface. Frames are drawn
// into ncurses' virtual screen and refreshed; ncurses then sends only the
// cells that differ from what the terminal shows. Each span is placed at the
// column the model measured, so that a character the terminal measures
// differently cannot shift the rest of the line.
#include "tui/terminal.h"
#include "tui/terminal_testing.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncurses.h>
#include <term.h>

#include "base/signals.h"
#include "base/utf8.h"
#include "tui/cellwidth.h"

namespace orvex::tui {

namespace {

// The key code of Esc, which also starts the bytes of an Alt chord.
constexpr unsigned kEsc = 27;
// How long Esc waits for the key of an Alt chord.
constexpr int kEscDelayMs = 25;

// Bracketed paste: the terminal marks pasted text, so that a line break in
// it does not confirm a field half-pasted. The marks come as key codes of
// our own, past ncurses' own.
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr int kPasteBegin = KEY_MAX + 1;
constexpr int kPasteEnd = KEY_MAX + 2;

// What the signal handler needs to give the terminal back, prepared while
// the terminal is taken over (the handler may only call async-signal-safe
// functions).
struct restoreState {
  char bytes[512];
  std::size_t len = 0;
  termios saved{};
  bool haveSaved = false;
  volatile std::sig_atomic_t active = 0;
};
restoreState gRestore;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The actions in place before the terminal was taken over, by signal
// number; a handler passes its signal on to them once the terminal is back.
struct sigaction gBefore[NSIG];
bool gInstalled[NSIG];

void restoreFromSignal() {
  if (!gRestore.active)
    return;
  gRestore.active = 0;
  std::size_t off = 0;
  while (off < gRestore.len) {
    const ssize_t n = write(STDOUT_FILENO, gRestore.bytes + off, gRestore.len - off);
    if (n <= 0)
      break;
    off += static_cast<std::size_t>(n);
  }
  if (gRestore.haveSaved)
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gRestore.saved);
}

// Ends the process the way the signal would have, through whatever handled
// it before (the command's, which stops the programs it runs).
void onEndSignal(int sig) {
  restoreFromSignal();
  PassOn(sig, gBefore[sig]);
}

// A real fault repeats on return and reaches the action put back; one sent
// by kill would not, so it is raised again.
void onFaultSignal(int sig, siginfo_t* info, void*) {
  restoreFromSignal();
  if (info != nullptr && info->si_code <= 0) {
    PassOn(sig, gBefore[sig]);
    return;
  }
  sigaction(sig, &gBefore[sig], nullptr);
}

void appendBytes(std::string_view bytes) {
  if (gRestore.len + bytes.size() > sizeof(gRestore.bytes))
    return;
  std::memcpy(gRestore.bytes + gRestore.len, bytes.data(), bytes.size());
  gRestore.len += bytes.size();
}

void appendCap(const char* name) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1))
    return;
  appendBytes(cap);
}

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Before ncurses starts: it puts handlers of its own on some signals, and
// the ones to pass on to are those it found.
void saveActions() {
  auto save = [](int sig) {
    gInstalled[sig] = false;
    sigaction(sig, nullptr, &gBefore[sig]);
  };
  for (int sig : EndingSignals())
    save(sig);
  for (int sig : kFaultSignals)
    save(sig);
}

void installHandlers() {
  auto install = [](int sig, struct sigaction sa) {
    // A signal the user chose to ignore stays ignored.
    if (gBefore[sig].sa_handler == SIG_IGN)
      return;
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) == 0)
      gInstalled[sig] = true;
  };
  struct sigaction end {};
  end.sa_handler = onEndSignal;
  for (int sig : EndingSignals())
    install(sig, end);
  struct sigaction fault {};
  fault.sa_sigaction = onFaultSignal;
  fault.sa_flags = SA_SIGINFO;
  for (int sig : kFaultSignals)
    install(sig, fault);
}

void removeHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gInstalled[sig])
      sigaction(sig, &gBefore[sig], nullptr);
    gInstalled[sig] = false;
  }
}

struct rgb {
  int r, g, b;
};

constexpr rgb kBasic[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

rgb paletteRGB(int index) {
  if (index < 16)
    return kBasic[index];
  if (index < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]};
  }
  const int v = 8 + 10 * (index - 232);
  return {v, v, v};
}

enum class colorMode { None, Eight, Sixteen, Full };

class ncursesScreen final : public Screen {
 public:
  ncursesScreen() = default;
  ncursesScreen(const ncursesScreen&) = delete;
  ncursesScreen& operator=(const ncursesScreen&) = delete;
  ~ncursesScreen() override { (void)Close(); }

  Status open();
  Result<Msg> Read() override;
  bool InputPending() override;
  Status Draw(const Frame& frame) override;
  Status Close() override;

 private:
  int pairFor(const Attr& a);
  int mapColor(int index) const;
  Result<Msg> readMsg();
  void setBusy(bool busy);

  SCREEN* screen_ = nullptr;
  std::string oldLocale_;
  bool sizeSent_ = false;
  colorMode colors_ = colorMode::None;
  bool defaultColors_ = false;
  std::map<std::pair<int, int>, int> pairs_;
  int nextPair_ = 1;
  std::wstring buf_;
  TextBytes text_;
  bool pasting_ = false;  // between the terminal's paste marks
  // Raw keys while waiting for them; the terminal's signal keys while the
  // browser works on them, so that Ctrl-C stops a long import.
  termios rawMode_{}, busyMode_{};
  bool haveModes_ = false;
  bool busy_ = false;
};

// Whether the terminal type can position the cursor, which a full-screen
// browser needs; an unknown type is left to newterm to report.
bool addressesCursor(const char* term) {
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != OK)
    return true;
  char* cup = tigetstr("cup");
  del_curterm(cur_term);
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

Status ncursesScreen::open() {
  if (!isatty(STDIN_FILENO))
    return Fail("open terminal: standard input is not a terminal");
  if (!isatty(STDOUT_FILENO))
    return Fail("open terminal: standard output is not a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0')
    return Fail("open terminal: TERM is not set");

  if (const char* old = std::setlocale(LC_CTYPE, nullptr))
    oldLocale_ = old;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");

  if (!addressesCursor(term)) {
    std::setlocale(LC_CTYPE, oldLocale_.c_str());
    return Failf("open terminal: terminal type {} cannot move the cursor", term);
  }
  gRestore.haveSaved = tcgetattr(STDIN_FILENO, &gRestore.saved) == 0;
  saveActions();
  std::fflush(stdout);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    std::setlocale(LC_CTYPE, oldLocale_.c_str());
    return Failf("open terminal: unknown terminal type {}", term);
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  define_key("\x1b[200~", kPasteBegin);
  define_key("\x1b[201~", kPasteEnd);
  curs_set(0);
  haveModes_ = tcgetattr(STDIN_FILENO, &rawMode_) == 0;
  busyMode_ = rawMode_;
  busyMode_.c_lflag |= ISIG;

  const char* noColor = std::getenv("NO_COLOR");
  if ((noColor == nullptr || *noColor == '\0') && has_colors() && start_color() == OK) {
    defaultColors_ = use_default_colors() == OK;
    if (COLORS >= 256) {
      colors_ = colorMode::Full;
    } else if (COLORS >= 16) {
      colors_ = colorMode::Sixteen;
    } else if (COLORS >= 8) {
      colors_ = colorMode::Eight;
    }
  }

  gRestore.len = 0;
  appendBytes(kPasteOff);
  appendCap("sgr0");
  appendCap("cnorm");
  appendCap("rmkx");
  appendCap("rmcup");
  gRestore.active = 1;
  installHandlers();
  writeAll(kPasteOn);
  return {};
}

Status ncursesScreen::Close() {
  if (screen_ == nullptr)
    return {};
  const int rc = endwin();
  writeAll(kPasteOff);
  gRestore.active = 0;
  removeHandlers();
  delscreen(screen_);
  screen_ = nullptr;
  std::setlocale(LC_CTYPE, oldLocale_.c_str());
  if (rc == ERR)
    return Fail("restore terminal: endwin failed");
  return {};
}

void ncursesScreen::setBusy(bool busy) {
  if (!haveModes_ || busy == busy_)
    return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, busy ? &busyMode_ : &rawMode_) == 0)
    busy_ = busy;
}

bool ncursesScreen::InputPending() {
  int n = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &n) == 0 && n > 0;
}

// Keys typed ahead are read as keys; once none wait, the browser is busy
// until the next read.
Result<Msg> ncursesScreen::Read() {
  setBusy(false);
  auto msg = readMsg();
  if (msg && !InputPending())
    setBusy(true);
  return msg;
}

Result<Msg> ncursesScreen::readMsg() {
  if (!sizeSent_) {
    sizeSent_ = true;
    return Msg(SizeMsg{COLS, LINES});
  }
  // Input that gives no key still ends the read, so that the screen catches
  // up with the keys before it once no more wait.
  const Msg nothing = std::monostate{};
  for (;;) {
    errno = 0;
    const int c = wgetch(stdscr);
    if (c == ERR) {
      if (errno == EINTR)
        continue;
      if (errno == 0)
        return Fail("read terminal input: end of input");
      return Failf("read terminal input: {}", ErrnoText(errno));
    }
    if (c >= KEY_MIN) {
      text_.Reset();
      if (c == kPasteBegin || c == kPasteEnd) {
        pasting_ = c == kPasteBegin;
        return nothing;
      }
      if (c == KEY_RESIZE)
        return Msg(SizeMsg{COLS, LINES});
      KeyMsg k = decodeKey(true, static_cast<unsigned>(c));
      if (!k.Name.empty())
        return Msg(std::move(k));
      return nothing;
    }
    std::optional<char32_t> ch = text_.Feed(static_cast<unsigned char>(c));
    if (!ch)
      return nothing;
    if (pasting_) {
      // A paste whose end mark got lost ends with the burst of its bytes.
      pasting_ = InputPending();
      if (*ch == '\r' || *ch == '\n' || *ch == '\t')
        ch = U' ';
      else if (*ch == kEsc || *ch < 0x20 || *ch == 0x7f)
        return nothing;
    }
    if (*ch == kEsc) {
      // Esc alone, or Alt held with the key that follows at once.
      nodelay(stdscr, TRUE);
      const int next = wgetch(stdscr);
      nodelay(stdscr, FALSE);
      if (next != ERR && next < 0x80) {
        KeyMsg k = decodeKey(false, static_cast<unsigned>(next));
        if (!k.Name.empty())
          return Msg(KeyMsg{"alt+" + k.Name, KeyKind::Other});
      } else if (next != ERR) {
        ungetch(next);
      }
      return Msg(Key("esc"));
    }
    KeyMsg k = decodeKey(false, *ch);
    if (!k.Name.empty())
      return Msg(std::move(k));
    return nothing;
  }
}

int ncursesScreen::mapColor(int index) const {
  if (index < 0 || index > 255)
    return -1;
  switch (colors_) {
    case colorMode::Full:
      return index;
    case colorMode::Sixteen:
      return degradeColor(index, 16);
    case colorMode::Eight:
      return degradeColor(index, 8);
    case colorMode::None:
      break;
  }
  return -1;
}

int ncursesScreen::pairFor(const Attr& a) {
  if (colors_ == colorMode::None)
    return 0;
  int fg = mapColor(a.Fg);
  int bg = mapColor(a.Bg);
  if (fg < 0 && bg < 0)
    return 0;
  const auto key = std::make_pair(fg, bg);
  if (auto it = pairs_.find(key); it != pairs_.end())
    return it->second;
  if (nextPair_ >= COLOR_PAIRS || nextPair_ > std::numeric_limits<short>::max())
    return 0;
  if (!defaultColors_) {
    if (fg < 0)
      fg = COLOR_WHITE;
    if (bg < 0)
      bg = COLOR_BLACK;
  }
  if (init_pair(static_cast<short>(nextPair_), static_cast<short>(fg), static_cast<short>(bg)) ==
      ERR) {
    return 0;
  }
  pairs_[key] = nextPair_;
  return nextPair_++;
}

Status ncursesScreen::Draw(const Frame& frame) {
  erase();
  const int rows = std::min(static_cast<int>(frame.size()), LINES);
  for (int y = 0; y < rows; ++y) {
    int x = 0;
    for (const Span& span : frame[static_cast<std::size_t>(y)]) {
      if (x >= COLS)
        break;
      buf_.clear();
      const int used = drawText(span.Text, COLS - x, buf_);
      attr_t attrs = A_NORMAL;
      if (span.A.Bold)
        attrs |= A_BOLD;
      if (span.A.Faint)
        attrs |= A_DIM;
      if (span.A.Reverse)
        attrs |= A_REVERSE;
      // Without colours a background would vanish; reverse video keeps the
      // cursor row visible.
      if (colors_ == colorMode::None && span.A.Bg != kNoColor)
        attrs |= A_REVERSE;
      attr_set(attrs, static_cast<short>(pairFor(span.A)), nullptr);
      // Writing the bottom-right cell reports ERR without scrolling; harmless.
      mvaddnwstr(y, x, buf_.data(), static_cast<int>(buf_.size()));
      x += used;
    }
  }
  attr_set(A_NORMAL, 0, nullptr);
  if (refresh() == ERR)
    return Fail("draw screen: refresh failed");
  return {};
}

}  // namespace

std::optional<char32_t> TextBytes::Feed(unsigned char byte) {
  if (need_ > 0) {
    if (byte >= lo_ && byte <= hi_) {
      cp_ = (cp_ << 6) | (byte & 0x3fu);
      lo_ = 0x80;
      hi_ = 0xbf;
      if (--need_ == 0)
        return cp_;
      return std::nullopt;
    }
    need_ = 0;
  }
  if (byte < 0x80)
    return byte;
  // Neither overlong forms nor surrogates nor beyond U+10FFFF.
  lo_ = 0x80;
  hi_ = 0xbf;
  if (byte >= 0xc2 && byte <= 0xdf) {
    need_ = 1;
    cp_ = byte & 0x1fu;
  } else if (byte >= 0xe0 && byte <= 0xef) {
    need_ = 2;
    cp_ = byte & 0x0fu;
    if (byte == 0xe0)
      lo_ = 0xa0;
    if (byte == 0xed)
      hi_ = 0x9f;
  } else if (byte >= 0xf0 && byte <= 0xf4) {
    need_ = 3;
    cp_ = byte & 0x07u;
    if (byte == 0xf0)
      lo_ = 0x90;
    if (byte == 0xf4)
      hi_ = 0x8f;
  }
  return std::nullopt;
}

KeyMsg decodeKey(bool keyCode, unsigned ch) {
  if (keyCode) {
    switch (ch) {
      case KEY_UP:
        return Key("up");
      case KEY_DOWN:
        return Key("down");
      case KEY_LEFT:
        return Key("left");
      case KEY_RIGHT:
        return Key("right");
      case KEY_HOME:
        return Key("home");
      case KEY_END:
        return Key("end");
      case KEY_PPAGE:
        return Key("pgup");
      case KEY_NPAGE:
        return Key("pgdown");
      case KEY_BACKSPACE:
        return Key("backspace");
      case KEY_DC:
        return Key("delete");
      case KEY_IC:
        return Key("insert");
      case KEY_ENTER:
        return Key("enter");
      case KEY_BTAB:
        return Key("shift+tab");
      default:
        break;
    }
    if (ch >= static_cast<unsigned>(KEY_F(1)) && ch <= static_cast<unsigned>(KEY_F(12))) {
      return Key(fmt::format("f{}", ch - KEY_F0));
    }
    return KeyMsg{};
  }
  switch (ch) {
    case '\r':
    case '\n':
      return Key("enter");
    case '\t':
      return Key("tab");
    case kEsc:
      return Key("esc");
    case 127:
    case 8:
      return Key("backspace");
    case 0:
      return Key("ctrl+@");
    case 28:
      return Key("ctrl+\\");
    case 29:
      return Key("ctrl+]");
    case 30:
      return Key("ctrl+^");
    case 31:
      return Key("ctrl+_");
    default:
      break;
  }
  if (ch >= 1 && ch <= 26)
    return Key(fmt::format("ctrl+{}", static_cast<char>('a' + ch - 1)));
  if (IsControl(ch) || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
    return KeyMsg{};
  std::string text;
  AppendRune(text, ch);
  return Key(std::move(text));
}

int degradeColor(int index, int colors) {
  if (index < 16)
    return colors >= 16 ? index : index % 8;
  const rgb c = paletteRGB(index);
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < std::min(colors, 16); ++i) {
    const long dr = c.r - kBasic[i].r, dg = c.g - kBasic[i].g, db = c.b - kBasic[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist)
      best = i, bestDist = d;
  }
  return best;
}

int drawText(std::string_view text, int room, std::wstring& out) {
  int used = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = true;
    char32_t c = DecodeRune(text, pos, &valid);
    if (!valid || IsControl(c))
      c = kReplacementChar;
    const int w = CellWidth(c);
    if (used + w > room)
      break;
    used += w;
    out.push_back(static_cast<wchar_t>(c));
  }
  return used;
}

Result<std::unique_ptr<Screen>> OpenTerminal() {
  auto t = std::make_unique<ncursesScreen>();
  if (auto opened = t->open(); !opened)
    return std::unexpected(opened.error());
  return std::unique_ptr<Screen>(std::move(t));
}

}  // namespace orvex::tui
