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
