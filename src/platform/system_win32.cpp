#include "platform/system.h"

#include <windows.h>

int lastSystemError() { return int(GetLastError()); }
void setLastSystemError(int code) { SetLastError(DWORD(code)); }
uint32_t tickCount() { return GetTickCount(); }
void sleepMs(uint32_t ms) { Sleep(ms); }
void exitProcess(int code) { ExitProcess(UINT(code)); }

char thousandsSeparator() {
  char sep[8] = {0};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof sep) > 0 && sep[0]) return sep[0];
  return ',';
}

bool getEnvironment(const char* name, char* out, int outBytes) {
  if (outBytes > 0) out[0] = 0;
  DWORD n = GetEnvironmentVariableA(name, out, DWORD(outBytes));
  if (n == 0 || int(n) >= outBytes) {
    if (outBytes > 0) out[0] = 0;
    return n != 0;
  }
  return true;
}

void setEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

void expandEnvironment(const char* text, char* out, int outBytes) {
  DWORD n = ExpandEnvironmentStringsA(text, out, DWORD(outBytes));
  if (n == 0 || int(n) > outBytes) {
    // Does not fit: keep as much of the unexpanded text as fits.
    lstrcpynA(out, text, outBytes);
  }
}

void tempFolderPath(char* out, int outBytes) {
  DWORD n = GetTempPathA(DWORD(outBytes), out);
  if (n == 0 || int(n) >= outBytes) out[0] = 0;
}

bool currentFolder(char* out, int outBytes) {
  DWORD n = GetCurrentDirectoryA(DWORD(outBytes), out);
  return n != 0 && int(n) < outBytes;
}
bool setCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

void modulePathOf(char* out, int outBytes) {
  DWORD n = GetModuleFileNameA(nullptr, out, DWORD(outBytes));
  if (n == 0 || int(n) >= outBytes) out[0] = 0;
}

uint64_t currentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

// A Windows program without standard handles reads nothing from them: no descriptor takes their place.
void openClosedStandardStreams() {}

// Windows ends no process for writing into a closed pipe: the write fails.
void ignoreBrokenPipes() {}
