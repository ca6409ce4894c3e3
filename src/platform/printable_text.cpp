/*
 * Rewrites UTF-8 text in place, writing one '?' for each control byte or two-byte C1 sequence, so
 * the write position never passes the read position.
 */
#include "platform/printable_text.h"

#include <cstdint>

namespace {
bool isControl(uint8_t c) { return (c > 0 && c < 0x20) || c == 0x7F; }
}  // namespace

void makePrintableUtf8(char* text) {
  char* out = text;
  for (const char* p = text; *p;) {
    uint8_t c = uint8_t(*p);
    if (isControl(c)) {
      *out++ = '?';
      p++;
    } else if (c == 0xC2 && uint8_t(p[1]) >= 0x80 && uint8_t(p[1]) <= 0x9F) {
      *out++ = '?';
      p += 2;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}
