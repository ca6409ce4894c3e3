#pragma once
#include <cstdint>

// UTF-16 code units on every system (wchar_t is 32-bit on Linux, so it is not used for names).
using WideChar = char16_t;

// Fixed buffer sizes shared by every layer.
constexpr int kNameBytes = 1024;   // ANSI paths and names
constexpr int kNameUnits = 1024;   // UTF-16 paths and names
