#include "platform/system.h"

#include <cerrno>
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
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t ms) { usleep(useconds_t(ms) * 1000u); }

void exitProcess(int code) {
  fflush(nullptr);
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
    out[outBytes - 1] = 0;
  }
  return true;
}

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }
