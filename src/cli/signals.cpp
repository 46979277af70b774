// What orvex does when a signal ends it: the programs it runs for statements
// (an extractor, pdftotext) are killed with their whole group first, so that
// nothing it started runs on. The index needs nothing: a batch that was not
// committed is rolled back by SQLite as after a crash.
#include "cli/commands.h"

#include <signal.h>

#include "base/process.h"
#include "base/signals.h"

namespace orvex::cli {

namespace {

void onEndingSignal(int sig) {
  KillChildProcesses();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  PassOn(sig, dfl);
}

}  // namespace

void installSignalHandlers() {
  for (int sig : EndingSignals()) {
    struct sigaction old {};
    // A signal the user chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace orvex::cli
