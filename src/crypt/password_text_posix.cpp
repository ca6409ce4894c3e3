// The ANSI code page on these systems is UTF-8.
#include "crypt/password_text.h"

#include <cstdint>

namespace {

// The number of continuation bytes after a lead byte, or -1 when b cannot start a character.
int continuationCount(uint8_t b) {
  if (b < 0x80) return 0;
  if ((b & 0xE0) == 0xC0) return 1;
  if ((b & 0xF0) == 0xE0) return 2;
  if ((b & 0xF8) == 0xF0) return 3;
  return -1;
}

}  // namespace

int passwordToUnits(const char* password, WideChar out[kPasswordUnits]) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(password);
  const uint8_t* end = p;
  while (end - p < kPasswordMaxBytes && *end) end++;
  int n = 0;
  while (p < end) {
    const int extra = continuationCount(*p);
    if (extra < 0 || end - p <= extra) break;
    static const uint8_t leadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = *p & leadMask[extra];
    int k = 1;
    for (; k <= extra && (p[k] & 0xC0) == 0x80; k++) cp = cp << 6 | (p[k] & 0x3F);
    if (k <= extra || cp > 0x10FFFF) break;
    p += k;
    // 127 bytes of text never give more than 127 units, so the buffer cannot overflow here.
    if (cp <= 0xFFFF) {
      out[n++] = WideChar(cp);
    } else {
      out[n++] = WideChar(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = WideChar(0xDC00 + (cp & 0x3FF));
    }
  }
  out[n] = 0;
  return n;
}
