#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/error.h"

extern char** environ;

namespace orvex {
namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return false;
    read.fd = fds[0];
    write.fd = fds[1];
    return true;
  }
};

// Owns the spawned child: kills its group and reaps it on every way out.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
  ~Child() {
    if (pid > 0 && !reaped) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  bool poll_exit() {
    if (reaped)
      return true;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid)
      reaped = true;
    return reaped;
  }
  void kill_group() { ::kill(-pid, SIGKILL); }
  void wait() {
    while (!reaped) {
      if (::waitpid(pid, &status, 0) == pid)
        reaped = true;
      else if (errno != EINTR)
        break;
    }
  }
};

std::string signal_name(int sig) {
  if (sig == SIGKILL)
    return "killed";
  const char* d = ::sigabbrev_np(sig);
  return d ? fmt::format("SIG{}", d) : fmt::format("signal {}", sig);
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
  Pipe o, e;
  if (!o.open() || !e.open()) {
    out.Failure = fmt::format("pipe: {}", ErrnoText(errno));
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, o.write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, e.write.fd, 2);
  if (!req.Dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, req.Dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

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
  const std::string& prog = req.Argv[0];
  Child child;
  const int rc = ::posix_spawnp(&child.pid, prog.c_str(), &actions, &attr, argv.data(),
                                req.Env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  o.write.reset();
  e.write.reset();
  if (rc != 0) {
    child.pid = -1;
    if (rc == ENOENT && prog.find('/') == std::string::npos) {
      out.NotFound = true;
      out.Failure = fmt::format("exec: \"{}\": executable file not found in $PATH", prog);
    } else {
      out.NotFound = rc == ENOENT;
      out.Failure = fmt::format("exec: \"{}\": {}", prog, ErrnoText(rc));
    }
    return out;
  }

  const auto deadline = Clock::now() + req.Timeout;
  // Once the child has ended, stragglers that hold the pipes get this long.
  constexpr auto kGrace = std::chrono::milliseconds(1000);
  auto drain_until = deadline;
  bool exited = false;
  pollfd fds[2] = {{o.read.fd, POLLIN, 0}, {e.read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&out.Stdout, &out.Stderr};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto now = Clock::now();
    if (now >= drain_until)
      break;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(drain_until - now);
    if (!exited && wait > std::chrono::milliseconds(50))
      wait = std::chrono::milliseconds(50);
    const int n = ::poll(fds, 2, static_cast<int>(wait.count()) + 1);
    if (n < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
      }
    }
    if (!exited && child.poll_exit()) {
      exited = true;
      ::kill(-child.pid, SIGKILL);
      drain_until = std::min(deadline, Clock::now() + kGrace);
    }
  }
  if (!exited) {
    if (!child.poll_exit()) {
      // Pipes closed early or the limit came: give the child until the deadline.
      while (!child.poll_exit() && Clock::now() < deadline) {
        ::usleep(2000);
      }
    }
    if (!child.reaped) {
      out.TimedOut = true;
      child.kill_group();
      child.wait();
    } else {
      ::kill(-child.pid, SIGKILL);
    }
  }
  if (out.TimedOut) {
    out.Signal = SIGKILL;
    out.Failure = "signal: killed";
    return out;
  }
  if (WIFEXITED(child.status)) {
    out.ExitCode = WEXITSTATUS(child.status);
    if (out.ExitCode != 0)
      out.Failure = fmt::format("exit status {}", out.ExitCode);
  } else if (WIFSIGNALED(child.status)) {
    out.Signal = WTERMSIG(child.status);
    out.Failure = "signal: " + signal_name(out.Signal);
  }
  return out;
}

}  // namespace orvex
