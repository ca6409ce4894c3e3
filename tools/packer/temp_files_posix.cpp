#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "temp_files.h"
#include "temp_files_internal.h"

namespace {

// Only async-signal-safe calls: unlink and _exit.
extern "C" void removeTempFilesAndExit(int signal) {
  for (TempFileNode* n = firstTempFile(); n; n = n->next)
    if (n->live.load(std::memory_order_acquire)) unlink(n->path());
  _exit(128 + signal);
}

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void installInterruptHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = removeTempFilesAndExit;
    action.sa_mask = interruptSignals();  // one cleanup at a time
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old;
      // A signal ignored by the caller (nohup, a background job) stays ignored.
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(s, &action, nullptr);
    }
  });
}

InterruptsHeld::InterruptsHeld() {
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
  sigset_t set = interruptSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
