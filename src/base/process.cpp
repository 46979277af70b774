#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
      reaped_ = true;
    return reaped_;
  }
  // The child leads its group, so this reaches whatever it started too.
  void killGroup() { ::kill(-pid_, SIGKILL); }
  void wait() {
    while (!reaped_) {
      if (::waitpid(pid_, &status_, 0) == pid_)
        reaped_ = true;
      else if (errno != EINTR)
        break;
    }
  }
  bool reaped() const { return reaped_; }
  int status() const { return status_; }

 private:
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// A spawned child and the read ends of its output pipes.
struct running {
  child proc;
  UniqueFd out, err;
};

Status check(int rc, std::string_view call) {
  if (rc != 0)
    return Failf("{}: {}", call, ErrnoText(rc));
  return {};
}

// posix_spawn's set-up objects, destroyed on every way out once made (the
// destroy calls cannot fail on an object that init made).
struct spawnActions {
  posix_spawn_file_actions_t actions;
  bool made = false;
  ~spawnActions() {
    if (made)
      posix_spawn_file_actions_destroy(&actions);
  }
};
struct spawnAttr {
  posix_spawnattr_t attr;
  bool made = false;
  ~spawnAttr() {
    if (made)
      posix_spawnattr_destroy(&attr);
  }
};

Status pipeTo(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Failf("pipe: {}", ErrnoText(errno));
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return {};
}

// Standard input from /dev/null, the outputs into the pipes, the working
// directory.
Status setUpFiles(spawnActions& a, const ProcessSpec& req, const UniqueFd& out,
                  const UniqueFd& err) {
  auto* fa = &a.actions;
  Status st = check(posix_spawn_file_actions_init(fa), "posix_spawn_file_actions_init");
  if (!st)
    return st;
  a.made = true;
  st = check(posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0),
             "posix_spawn_file_actions_addopen");
  if (!st)
    return st;
  st =
      check(posix_spawn_file_actions_adddup2(fa, out.Get(), 1), "posix_spawn_file_actions_adddup2");
  if (!st)
    return st;
  st =
      check(posix_spawn_file_actions_adddup2(fa, err.Get(), 2), "posix_spawn_file_actions_adddup2");
  if (!st || req.Dir.empty())
    return st;
  return check(posix_spawn_file_actions_addchdir_np(fa, req.Dir.c_str()),
               "posix_spawn_file_actions_addchdir_np");
}

Status setUpAttributes(spawnAttr& a) {
  auto* at = &a.attr;
  Status st = check(posix_spawnattr_init(at), "posix_spawnattr_init");
  if (!st)
    return st;
  a.made = true;
  // Its own process group, so that one kill reaches the child and all it
  // started.
  st = check(posix_spawnattr_setpgroup(at, 0), "posix_spawnattr_setpgroup");
  if (!st)
    return st;
  // The signal mask survives exec: an empty one, so that what the caller
  // blocks cannot keep the child from ending.
  sigset_t none;
  sigemptyset(&none);
  st = check(posix_spawnattr_setsigmask(at, &none), "posix_spawnattr_setsigmask");
  if (!st)
    return st;
  // Ignored signals stay ignored across exec; these go back to their
  // default, so that a closed pipe or a request to stop ends the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  st = check(posix_spawnattr_setsigdefault(at, &defaults), "posix_spawnattr_setsigdefault");
  if (!st)
    return st;
  return check(posix_spawnattr_setflags(
                   at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
               "posix_spawnattr_setflags");
}

// Set-up and spawn; the failure is the whole message. notFound: the program
// does not exist.
Result<running> spawn(const ProcessSpec& req, bool& notFound) {
  UniqueFd outRead, outWrite, errRead, errWrite;
  if (auto st = pipeTo(outRead, outWrite); !st)
    return std::unexpected(st.error());
  if (auto st = pipeTo(errRead, errWrite); !st)
    return std::unexpected(st.error());
  const std::string& prog = req.Argv[0];
  const std::string context = fmt::format("exec: \"{}\"", prog);
  spawnActions actions;
  if (auto st = setUpFiles(actions, req, outWrite, errWrite); !st)
    return FailWrap(st.error(), context);
  spawnAttr attr;
  if (auto st = setUpAttributes(attr); !st)
    return FailWrap(st.error(), context);

  std::vector<char*> argv;
  for (const auto& a : req.Argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (req.Env) {
    for (const auto& kv : *req.Env)
      envp.push_back(const_cast<char*>(kv.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, prog.c_str(), &actions.actions, &attr.attr, argv.data(),
                                req.Env ? envp.data() : environ);
  if (rc != 0) {
    notFound = rc == ENOENT;
    if (notFound && prog.find('/') == std::string::npos)
      return Failf("{}: executable file not found in $PATH", context);
    return Failf("{}: {}", context, ErrnoText(rc));
  }
  // The write ends close here, so the pipes report the end once the child's
  // side has gone.
  return running{child(pid), std::move(outRead), std::move(errRead)};
}

// Appends bytes to sink, growing it by doubling towards the limit itself:
// the last growth then copies half of the limit, not nearly all of it, and
// the peak stays near the limit.
void keep(std::string& sink, std::string_view bytes, std::size_t limit) {
  const std::size_t need = sink.size() + bytes.size();
  if (need > sink.capacity()) {
    std::size_t c = limit;
    while (c / 2 >= need && c / 2 >= kReadChunk)
      c /= 2;
    sink.reserve(std::max(c, need));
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
