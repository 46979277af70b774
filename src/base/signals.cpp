#include "base/signals.h"

#include <signal.h>

namespace orvex {

std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGABRT, SIGPIPE,
                           SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGSYS,  SIGTRAP, SIGIO,     SIGPWR,  SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    sigs.push_back(sig);
  return sigs;
}

void PassOn(int sig, const struct sigaction& before) {
  // The signal is blocked while its handler runs: raised now, it arrives as
  // soon as this handler returns, at the action put back here.
  sigaction(sig, &before, nullptr);
  raise(sig);
}

}  // namespace orvex
