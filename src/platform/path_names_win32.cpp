#include <windows.h>

#include <cstring>

#include "platform/encoding.h"
#include "platform/path_names.h"

namespace {
int countUpTo(const char* text, size_t n) {
  size_t length = 0;
  while (length < n && text[length]) length++;
  return int(length);
}
}  // namespace

int compareNoCase(const char* a, const char* b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) - 2;
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  // Each side is counted up to its terminator, so no byte past it is read.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, countUpTo(a, n), b,
                        countUpTo(b, n)) -
         2;
}

char oemUpperChar(char ch) {
  char text[2] = {ch, 0};
  OemToCharBuffA(text, text, 1);
  CharUpperBuffA(text, 1);
  CharToOemBuffA(text, text, 1);
  return text[0];
}
