#pragma once
#include "platform/wide.h"

// A password field holds at most 127 bytes of ANSI text and its terminating zero.
constexpr int kPasswordFieldBytes = 128;
constexpr int kPasswordMaxBytes = kPasswordFieldBytes - 1;
constexpr int kPasswordUnits = 128;  // 127 UTF-16 units and a zero

// Converts a password (at most its first 127 bytes) from the system's ANSI code page to UTF-16.
// `out` always ends up zero-terminated within its 128 units; the result is the unit count.
// Text that cannot be converted ends the conversion there.
int passwordToUnits(const char* password, WideChar out[kPasswordUnits]);
