// The signals that end the process by default without being a fault of its
// own: each handler that must tidy up before orvex ends (children, the
// terminal) takes all of them, so that no way of ending skips it.
#pragma once

#include <signal.h>

#include <vector>

namespace orvex {

// SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, the user and
// real-time signals and the rest whose default action ends the process;
// not SIGKILL, nor the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL).
std::vector<int> EndingSignals();

// Runs the action that was in place before a handler took sig over, as if
// the signal arrived again: for a handler that has done its part. The
// default action ends the process; an earlier handler runs.
void PassOn(int sig, const struct sigaction& before);

}  // namespace orvex
