#pragma once
#include <cstdarg>

// Printf-style formatting into a fixed buffer: always terminated, cut when too long. Supports
// %s %c %d %i %u %x %X %p %% with "-" and "0" flags, width, precision and l/ll/z/I64 sizes.
// Returns the number of characters stored.
int formatText(char* out, int outSize, const char* format, ...);
int formatTextV(char* out, int outSize, const char* format, va_list args);
