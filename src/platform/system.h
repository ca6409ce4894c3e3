#pragma once
#include <cstdint>

// Process-level services of the system.
int lastSystemError();
void setLastSystemError(int code);
uint32_t tickCount();  // milliseconds since an arbitrary start
void sleepMs(uint32_t ms);
[[noreturn]] void exitProcess(int code);
// First character of the user's thousands separator.
char thousandsSeparator();
// The value of an environment variable into out (empty when unset); false when unset.
bool getEnvironment(const char* name, char* out, int outBytes);
void setEnvironment(const char* name, const char* value);
