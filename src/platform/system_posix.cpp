/*
 * POSIX versions of the process-level services: errno access, monotonic and wall clocks,
 * environment lookup and %NAME% expansion, folder queries, and startup fixes for standard
 * descriptors and broken pipes. The functions are independent of one another and keep no state of
 * their own.
 */
#include "platform/system.h"

#include "platform/posix_path.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

int lastSystemError() { return errno; }
void setLastSystemError(int code) { errno = code; }

uint32_t tickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncated to 32 bits, so the count wraps about every 49.7 days; 5 s and 250 ms give 5250.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t ms) { usleep(useconds_t(ms) * 1000u); }

void exitProcess(int code) {
  fflush(nullptr);
  // _exit flushes no stdio buffers, so every open output stream is flushed first.
  _exit(code);
}

char thousandsSeparator() {
  const lconv* lc = localeconv();
  return (lc && lc->thousands_sep && lc->thousands_sep[0]) ? lc->thousands_sep[0] : ',';
}

bool getEnvironment(const char* name, char* out, int outBytes) {
  const char* v = getenv(name);
  if (outBytes > 0) out[0] = 0;
  if (!v) return false;
  if (outBytes > 0) {
    strncpy(out, v, size_t(outBytes) - 1);
    // strncpy leaves a cut value unterminated; this byte ends it.
    out[outBytes - 1] = 0;
  }
  return true;
}

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void expandEnvironment(const char* text, char* out, int outBytes) {
  int n = 0;
  auto put = [&](char c) {
    if (n < outBytes - 1) out[n++] = c;
  };
  for (const char* p = text; *p;) {
    const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
    // An empty %% pair, an unclosed '%', a name of 256 bytes or more, or an unset variable is
    // copied byte by byte: "%HOME%/x" with HOME=/h gives "/h/x", while "%NOPE%" stays as written.
    if (close && close > p + 1) {
      char name[256];
      size_t len = size_t(close - p - 1);
      if (len < sizeof name) {
        memcpy(name, p + 1, len);
        name[len] = 0;
        if (const char* v = getenv(name)) {
          while (*v) put(*v++);
          p = close + 1;
          continue;
        }
      }
    }
    put(*p++);
  }
  if (outBytes > 0) out[n] = 0;
}

void tempFolderPath(char* out, int outBytes) {
  const char* t = getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  snprintf(out, size_t(outBytes), "%s%s", t, t[strlen(t) - 1] == '/' ? "" : "/");
}

bool currentFolder(char* out, int outBytes) { return getcwd(out, size_t(outBytes)) != nullptr; }
bool setCurrentFolder(const char* path) {
  char native[4096];
  return nativePath(path, nullptr, native, sizeof native) && chdir(native) == 0;
}

void modulePathOf(char* out, int outBytes) {
  ssize_t n = readlink("/proc/self/exe", out, size_t(outBytes) - 1);
  // readlink adds no terminator and returns -1 on failure, which leaves an empty string.
  out[n > 0 ? n : 0] = 0;
}

uint64_t currentFileTime() {
  // 100-ns units since 1601: the Unix epoch is 11644473600 seconds later.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
}

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below it are open.
    int opened = open("/dev/null", O_RDWR);
    // A descriptor other than fd is not kept.
    if (opened != fd && opened >= 0) close(opened);
  }
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }
