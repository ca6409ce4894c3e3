#include "platform/encoding.h"
#include "platform/path_names.h"

// Names compare with ASCII case folding; bytes of longer UTF-8 characters compare as they are.
namespace {
int foldAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
}  // namespace

int compareNoCaseN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int x = foldAscii(uint8_t(a[i])), y = foldAscii(uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

int compareNoCase(const char* a, const char* b) { return compareNoCaseN(a, b, size_t(-1)); }

// CP437 bytes above 127 never upper-case into ASCII, so ASCII folding is the whole rule.
char oemUpperChar(char ch) { return char(foldAscii(uint8_t(ch))); }
