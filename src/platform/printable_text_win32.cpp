#include <cstdint>

#include "platform/encoding.h"
#include "platform/printable_text.h"

// 0x80..0x9F are letters in the ANSI code pages.
void makePrintable(char* text) {
  for (char* p = text; *p; p = nextCharMb(p)) {
    uint8_t c = uint8_t(*p);
    if ((c > 0 && c < 0x20) || c == 0x7F) *p = '?';
  }
}
