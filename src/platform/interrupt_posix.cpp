#include "platform/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix_path.h"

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

// Removes everything inside the open folder `dir`, without following links, with system calls
// only (the directory-stream functions may allocate, which a signal handler must not). Entries
// are read again from the start until a pass finds none, since removing while reading may
// skip some.
void emptyFolder(int dir, int depthLeft) {
  struct Entry {  // the kernel's directory record
    uint64_t inode;
    int64_t next;
    unsigned short size;
    unsigned char type;
    char name[1];
  };
  alignas(8) char records[2048];
  for (int pass = 0; pass < 8; pass++) {
    if (lseek(dir, 0, SEEK_SET) != 0) return;
    bool found = false;
    for (;;) {
      long n = syscall(SYS_getdents64, dir, records, sizeof records);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const Entry* e = reinterpret_cast<const Entry*>(records + at);
        at += e->size;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        found = true;
        bool folder = e->type == DT_DIR;
        if (e->type == DT_UNKNOWN) {
          struct stat info;
          folder = fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (!folder) {
          unlinkat(dir, name, 0);
          continue;
        }
        if (depthLeft > 0) {
          int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) {
            emptyFolder(sub, depthLeft - 1);
            close(sub);
          }
        }
        unlinkat(dir, name, AT_REMOVEDIR);
      }
    }
    if (!found) return;
  }
}

// Only async-signal-safe calls here.
void onStopSignal(int) {
  if (removalArmed) unlink(removalPath);
  if (folderArmed && !folderHeld) {
    int dir = open(removalFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
      emptyFolder(dir, 32);
      close(dir);
      rmdir(removalFolder);
    }
  }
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
