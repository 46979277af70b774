#include "base/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/file.h"
#include "base/quote.h"

extern char** environ;

namespace orvex {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While the child runs, the loop wakes this often to see whether it ended
// even if its pipes stay quiet (a grandchild may hold them open).
constexpr milliseconds kExitPoll{50};
// Once the pipes are shut, how often the child's end is looked for until the
// deadline.
constexpr milliseconds kReapPoll{2};
// Once the child has ended, stragglers that hold the pipes get this long.
constexpr milliseconds kGrace{1000};
// An output buffer outgrown at this size or more is given back to the system
// at once.
constexpr std::size_t kTrimFrom = std::size_t{1} << 20;

// The children being run, by process group, for a handler of a signal that
// ends orvex. A slot is claimed and given back with plain atomic stores so
// that the handler may read them.
constexpr std::size_t kTracked = 64;
std::atomic<pid_t> gRunning[kTracked];

void record(pid_t pid) {
  for (auto& slot : gRunning) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid))
      return;
  }
  // Beyond that many at once a child still dies with orvex (its parent-death
  // signal), only not its group, and not on a signal.
}

void forget(pid_t pid) {
  for (auto& slot : gRunning) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0))
      return;
  }
}

// The guard kills what a SIGKILLed orvex leaves: no handler sees that
// signal, and the parent-death signal reaches a child alone, not what the
// child started. It is orvex's own binary started again under this name,
// holding the other end of a socket on its standard input, so that it costs
// no copy of orvex's memory and does not die with it (the kernel's
// out-of-memory killer ends whatever shares that memory). Orvex tells it
// each group that starts (the pid) and ends (the pid negated); the socket's
// end is orvex's, however it came, and the guard kills every group still
// running.
constexpr const char* kGuardName = "orvex-guard";
std::atomic<int> gGuard{-1};  // orvex's end of the socket; -1 without a guard

void tell(pid_t news) {
  const int fd = gGuard.load();
  if (fd < 0)
    return;
  const int saved = errno;
  ssize_t n;
  do {
    n = ::send(fd, &news, sizeof news, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  errno = saved;
}

void track(pid_t pid) {
  record(pid);
  tell(pid);
}

void untrack(pid_t pid) {
  forget(pid);
  tell(-pid);
}

// Starts the guard, once, before the first child. Without one (no /proc)
// a child still dies with orvex, only not what it started.
void startGuard() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    return;
  UniqueFd mine(fds[0]), its(fds[1]);
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (::posix_spawn_file_actions_init(&files) != 0)
    return;
  ::posix_spawnattr_init(&attr);
  // Its standard input the socket, its output nowhere: a reader of orvex's
  // waits for no guard. A group of its own, out of reach of a kill of
  // orvex's; no signal blocked.
  ::posix_spawn_file_actions_adddup2(&files, its.Get(), 0);
  ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&files, 1, 2);
  ::posix_spawn_file_actions_addclosefrom_np(&files, 3);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char* argv[] = {const_cast<char*>(kGuardName), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", &files, &attr, argv, environ);
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attr);
  if (rc == 0)
    gGuard.store(mine.Release());
}

// The guard's whole life, in place of main: the groups orvex reports, until
// its end of the socket closes.
[[noreturn]] void serveAsGuard() {
  ::prctl(PR_SET_NAME, kGuardName);
  for (;;) {
    pid_t news = 0;
    const ssize_t n = ::recv(0, &news, sizeof news, 0);
    if (n == sizeof news && news > 0)
      record(news);
    else if (n == sizeof news && news < 0)
      forget(-news);
    else if (n == 0)
      break;
    else if (n < 0 && errno != EINTR)
      ::_exit(1);
  }
  KillChildProcesses();
  ::_exit(0);
}

// Before main, in whichever binary links this: a guard is known by its name
// and by its standard input, a socket of packets.
[[gnu::constructor]] void guardIfAsked(int argc, char** argv, char**) {
  int type = 0;
  socklen_t size = sizeof type;
  if (argc == 1 && std::strcmp(argv[0], kGuardName) == 0 &&
      ::getsockopt(0, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET)
    serveAsGuard();
}

// Owns the spawned child: kills its group and reaps it on every way out.
class child {
 public:
  explicit child(pid_t pid) : pid_(pid) {}
  child(child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), status_(other.status_) {}
  child& operator=(child&&) = delete;
  ~child() {
    if (pid_ > 0 && !reaped_) {
      killGroup();
      wait();
    }
  }

  // Whether the child has ended, without waiting.
  bool pollExit() {
    if (reaped_)
      return true;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status_, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_)
      markReaped();
    return reaped_;
  }
  // The child leads its group, so this reaches whatever it started too.
  void killGroup() { ::kill(-pid_, SIGKILL); }
  void wait() {
    while (!reaped_) {
      if (::waitpid(pid_, &status_, 0) == pid_)
        markReaped();
      else if (errno != EINTR)
        break;
    }
  }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }

 private:
  void markReaped() {
    reaped_ = true;
    untrack(pid_);
  }

  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// A spawned child and the read ends of its output pipes.
struct running {
  child proc;
  UniqueFd out, err;
};

Status pipeTo(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Failf("pipe: {}", ErrnoText(errno));
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return {};
}

// All of the child's set-up, made before fork: the child may only make
// async-signal-safe calls until exec, so nothing in it allocates.
struct execPlan {
  std::vector<std::string> paths;  // where to look for the program, in order
  std::vector<char*> argv, envp;
  const char* dir = nullptr;
  pid_t parent = 0;
  int out = -1, err = -1;
  int report = -1;  // the errno of a failed exec goes here
};

// execvp's PATH search, decided before fork, over the absolute entries
// only: an empty or relative entry ("." among them) names the working
// directory, which for an extractor is the account folder, where a file of
// a statement's name must not stand in for the program.
std::vector<std::string> searchPaths(const std::string& prog) {
  if (prog.find('/') != std::string::npos)
    return {prog};
  const char* env = std::getenv("PATH");
  const std::string_view path = env != nullptr ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    const std::string_view dir = path.substr(start, colon - start);
    if (dir.starts_with('/'))
      out.push_back(fmt::format("{}/{}", dir, prog));
    if (colon == std::string_view::npos)
      break;
    start = colon + 1;
  }
  return out;
}

// Tells the parent why the child cannot run the program.
[[noreturn]] void reportFailure(int report, int failure) {
  ssize_t n;
  do {
    n = ::write(report, &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

[[noreturn]] void execChild(const execPlan& p) {
  auto fail = [&p](int e) { reportFailure(p.report, e); };
  // Its own process group, so that one kill reaches the child and all it
  // started; and killed when orvex dies, however that happens. A parent that
  // died before the request was made is seen by the parent id.
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    fail(errno);
  if (::getppid() != p.parent)
    ::_exit(127);
  // Ignored signals stay ignored across exec; these go back to their
  // default, so that a closed pipe or a request to stop ends the child.
  for (int sig : {SIGPIPE, SIGTERM, SIGINT}) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0)
    fail(errno);
  if (::dup2(in, 0) < 0 || ::dup2(p.out, 1) < 0 || ::dup2(p.err, 2) < 0)
    fail(errno);
  if (in > 2)
    ::close(in);
  if (p.dir != nullptr && ::chdir(p.dir) != 0)
    fail(errno);
  // The mask survives exec: an empty one, so that what the caller blocks
  // cannot keep the child from ending.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  bool denied = false;
  for (const std::string& path : p.paths) {
    ::execve(path.c_str(), p.argv.data(), p.envp.data());
    if (errno == EACCES)
      denied = true;
    else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV &&
             errno != ETIMEDOUT)
      fail(errno);
  }
  reportFailure(p.report, denied ? EACCES : ENOENT);
}

// The errno the child reported, or 0 once exec succeeded (the report pipe
// closes on exec).
int execFailure(const UniqueFd& report) {
  int failure = 0;
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n =
        ::read(report.Get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 0;
    got += static_cast<std::size_t>(n);
  }
  return failure;
}

// Set-up and spawn; the failure is the whole message. notFound: the program
// does not exist. fork rather than posix_spawn: only a child of our own can
// ask to die with its parent before it runs the program.
Result<running> spawn(const ProcessSpec& req, bool& notFound) {
  static std::once_flag guarded;
  std::call_once(guarded, startGuard);
  UniqueFd outRead, outWrite, errRead, errWrite, reportRead, reportWrite;
  if (auto st = pipeTo(outRead, outWrite); !st)
    return std::unexpected(st.error());
  if (auto st = pipeTo(errRead, errWrite); !st)
    return std::unexpected(st.error());
  if (auto st = pipeTo(reportRead, reportWrite); !st)
    return std::unexpected(st.error());
  const std::string& prog = req.Argv[0];
  const std::string context = fmt::format("exec: \"{}\"", prog);

  execPlan plan;
  plan.paths = searchPaths(prog);
  for (const auto& a : req.Argv)
    plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);
  if (req.Env) {
    for (const auto& kv : *req.Env)
      plan.envp.push_back(const_cast<char*>(kv.c_str()));
  } else {
    for (char** e = environ; *e != nullptr; ++e)
      plan.envp.push_back(*e);
  }
  plan.envp.push_back(nullptr);
  plan.dir = req.Dir.empty() ? nullptr : req.Dir.c_str();
  plan.parent = ::getpid();
  plan.out = outWrite.Get();
  plan.err = errWrite.Get();
  plan.report = reportWrite.Get();

  // No signal is handled between fork and tracking: a handler that ends
  // orvex must find every child.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = ::fork();
  if (pid == 0)
    execChild(plan);
  const int forkErr = errno;
  if (pid > 0) {
    // Also from this side, so the group exists before a kill may need it.
    ::setpgid(pid, pid);
    track(pid);
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0)
    return Failf("{}: fork: {}", context, ErrnoText(forkErr));
  child proc(pid);
  reportWrite.Reset();
  if (const int rc = execFailure(reportRead); rc != 0) {
    proc.wait();
    notFound = rc == ENOENT;
    if (notFound && prog.find('/') == std::string::npos)
      return Failf("{}: executable file not found in $PATH", context);
    return Failf("{}: {}", context, ErrnoText(rc));
  }
  // The write ends close here, so the pipes report the end once the child's
  // side has gone.
  return running{std::move(proc), std::move(outRead), std::move(errRead)};
}

// Appends bytes to sink, growing it by doubling towards the limit itself:
// the last growth then copies half of the limit, not nearly all of it, and
// the peak stays near the limit.
void keep(std::string& sink, std::string_view bytes, std::size_t limit) {
  const std::size_t need = sink.size() + bytes.size();
  if (need > sink.capacity()) {
    const std::size_t outgrown = sink.capacity();
    std::size_t c = limit;
    while (c / 2 >= need && c / 2 >= kReadChunk)
      c /= 2;
    sink.reserve(std::max(c, need));
    // glibc raises its mmap threshold once a large buffer is freed (a run
    // before), so the small buffers of this run come from its heap, which
    // keeps what they leave (up to 32 MiB) beside the larger ones: given
    // back at once.
    if (outgrown >= kTrimFrom)
      ::malloc_trim(0);
  }
  sink.append(bytes);
}

// Collects both outputs until they close, the deadline, or more than the
// output limit; returns whether the child ended meanwhile. Once it has, its
// group is killed and stragglers still holding the pipes get kGrace.
bool drain(running& r, const ProcessSpec& req, Clock::time_point deadline, ProcessOutput& out) {
  auto drainUntil = deadline;
  bool exited = false;
  pollfd fds[2] = {{r.out.Get(), POLLIN, 0}, {r.err.Get(), POLLIN, 0}};
  std::string* sinks[2] = {&out.Stdout, &out.Stderr};
  char buf[kReadChunk];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto now = Clock::now();
    if (now >= drainUntil)
      break;
    auto wait = std::chrono::duration_cast<milliseconds>(drainUntil - now);
    if (!exited && wait > kExitPoll)
      wait = kExitPoll;
    const int n = ::poll(fds, 2, static_cast<int>(wait.count()) + 1);
    if (n < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        const auto n = static_cast<std::size_t>(got);
        if (out.Stdout.size() + out.Stderr.size() + n > req.OutputLimit) {
          out.TooLarge = true;
          r.proc.killGroup();
          return false;
        }
        keep(*sinks[i], std::string_view(buf, n), req.OutputLimit);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
      }
    }
    if (!exited && r.proc.pollExit()) {
      exited = true;
      r.proc.killGroup();
      drainUntil = std::min(deadline, Clock::now() + kGrace);
    }
  }
  return exited;
}

std::string signalName(int sig) {
  if (sig == SIGKILL)
    return "killed";
  const char* d = ::sigabbrev_np(sig);
  return d ? fmt::format("SIG{}", d) : fmt::format("signal {}", sig);
}

// Reaps the child, killing its group at the deadline, and fills in how it
// ended.
void finish(running& r, bool exited, Clock::time_point deadline, ProcessOutput& out) {
  if (!exited) {
    // Pipes closed early or the limit came: give the child until the deadline.
    while (!r.proc.pollExit() && Clock::now() < deadline)
      ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kReapPoll).count()));
    // Whatever it started goes with it, or with the time-out.
    r.proc.killGroup();
    if (!r.proc.reaped()) {
      out.TimedOut = true;
      r.proc.wait();
    }
  }
  if (out.TimedOut) {
    out.Signal = SIGKILL;
    out.Failure = "signal: killed";
    return;
  }
  const int status = r.proc.status();
  if (WIFEXITED(status)) {
    out.ExitCode = WEXITSTATUS(status);
    if (out.ExitCode != 0)
      out.Failure = fmt::format("exit status {}", out.ExitCode);
  } else if (WIFSIGNALED(status)) {
    out.Signal = WTERMSIG(status);
    out.Failure = "signal: " + signalName(out.Signal);
  }
}

}  // namespace

void KillChildProcesses() {
  for (const auto& slot : gRunning) {
    const pid_t pid = slot.load();
    if (pid > 0)
      ::kill(-pid, SIGKILL);
  }
}

std::string FormatDuration(std::chrono::milliseconds d) {
  const long long ms = d.count();
  if (ms < 1000)
    return fmt::format("{}ms", ms);
  const long long minutes = ms / 60000;
  const long long rest = ms % 60000;
  std::string secs = rest % 1000 == 0 ? fmt::format("{}", rest / 1000)
                                      : fmt::format("{}.{:03}", rest / 1000, rest % 1000);
  while (secs.find('.') != std::string::npos && secs.back() == '0')
    secs.pop_back();
  if (minutes > 0)
    return fmt::format("{}m{}s", minutes, secs);
  return fmt::format("{}s", secs);
}

ProcessOutput RunProcess(const ProcessSpec& req) {
  ProcessOutput out;
  if (req.Argv.empty()) {
    out.Failure = "exec: no command";
    return out;
  }
  auto r = spawn(req, out.NotFound);
  if (!r) {
    out.Failure = r.error().message;
    return out;
  }
  const auto deadline = Clock::now() + req.Timeout;
  const bool exited = drain(*r, req, deadline, out);
  finish(*r, exited, deadline, out);
  if (out.TooLarge) {
    out.TimedOut = false;
    out.Failure = fmt::format("output of {} exceeds {}", req.Argv[0], FormatSize(req.OutputLimit));
  }
  return out;
}

}  // namespace orvex
