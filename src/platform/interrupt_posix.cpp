#include "platform/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/posix_path.h"
#include "platform/tree_removal.h"

namespace {
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

// Read by the signal handler: only a complete path is ever armed.
char removalPath[kNameBytes];
volatile sig_atomic_t removalArmed = 0;
volatile sig_atomic_t interruptExitCode = 0;
void (*volatile interruptCleanup)() = nullptr;

char removalFolder[kNameBytes];
volatile sig_atomic_t folderArmed = 0;
volatile sig_atomic_t folderHeld = 0;

// Only async-signal-safe calls here.
void onStopSignal(int) {
  if (removalArmed) unlink(removalPath);
  if (folderArmed && !folderHeld) removeTree(removalFolder);
  if (void (*cleanup)() = interruptCleanup) cleanup();
  _exit(interruptExitCode);
}

// Caught rather than ignored: a caught signal is reset for programs the run starts, an ignored
// one would be inherited by them.
void onWriteSignal(int) {}

bool ignoredAtStart(int signal) {
  struct sigaction current;
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void setHandler(int signal, void (*handler)(int), int flags) {
  if (ignoredAtStart(signal)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  sigaction(signal, &action, nullptr);
}
}  // namespace

void installInterruptHandling(int exitCode) {
  interruptExitCode = exitCode;
  for (int stop : kStopSignals) setHandler(stop, onStopSignal, 0);
  for (int write : kWriteSignals) setHandler(write, onWriteSignal, SA_RESTART);
}

void setInterruptRemoval(const char* name, const WideChar* nameW) {
  removalArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bool fits = nativePath(name, nameW, removalPath, sizeof removalPath);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the path is complete before it is armed
  if (fits) removalArmed = 1;
}

void clearInterruptRemoval() { removalArmed = 0; }

void setInterruptCleanup(void (*cleanup)()) { interruptCleanup = cleanup; }

void setInterruptFolderRemoval(const char* path) {
  folderArmed = 0;
  if (!path || !path[0] || std::strlen(path) >= sizeof removalFolder) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(removalFolder, path, std::strlen(path) + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the path is complete before it is armed
  folderArmed = 1;
}

void holdInterruptFolderRemoval(bool held) { folderHeld = held ? 1 : 0; }
