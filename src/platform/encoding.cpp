/*
 * Converts between UTF-8 and UTF-16, packs UTF-16 as little-endian byte pairs, steps through ANSI
 * text with the lead-byte table, and searches and copies zero-terminated wide strings.
 * leadByteTable and multibyteCodePage are shared state that each platform's initMultibyteTable
 * fills. Until that runs, the zeroed table makes nextCharMb and the Mb searches step one byte at a
 * time.
 */
#include "platform/encoding.h"

#include <cstring>

bool leadByteTable[256];
bool multibyteCodePage = false;

const char* oemToAnsiShared(const char* text) {
  // One static buffer serves every call, so a second call overwrites text a caller still holds,
  // and calls on several threads share it.
  static char shared[1024];
  oemToAnsi(text, shared, sizeof shared);
  return shared;
}

void wideToRawBytes(const WideChar* text, uint8_t* out, int maxUnits) {
  for (int i = 0; i < maxUnits; i++) {
    WideChar unit = text[i];
    out[2 * i] = uint8_t(unit & 0xFF);
    out[2 * i + 1] = uint8_t(unit >> 8);
    // The zero unit is written before the loop stops, so the output is terminated when the text
    // fits within maxUnits.
    if (unit == 0) break;
  }
}

void rawBytesToWide(const uint8_t* bytes, WideChar* out, int maxUnits) {
  for (int i = 0; i < maxUnits; i++) {
    out[i] = WideChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (out[i] == 0) break;
  }
}

void utf8ToWide(const char* text, WideChar* out, int outUnits) {
  if (outUnits <= 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int room = outUnits - 1;  // one unit is kept for the terminator
  int n = 0;
  while (*s) {
    uint32_t b = *s, cp;
    int trail;
    if (b < 0x80) {
      cp = b;
      trail = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      trail = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      trail = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      trail = 3;
    } else {
      break;
    }
    bool complete = true;
    for (int k = 1; k <= trail; k++) {
      if ((s[k] & 0xC0) != 0x80) {  // also stops at the terminator
        complete = false;
        break;
      }
      cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (!complete) break;
    // room is checked before each write, so out[n] below always stays inside outUnits for the
    // terminator.
    if (room < 1) break;
    if (cp <= 0xFFFF) {
      out[n++] = WideChar(cp);
      room--;
    } else {
      // Above 0xFFFF a surrogate pair is written: U+1F600 gives 0xD83D, then 0xDE00.
      if (room < 2 || cp > 0x10FFFF) break;
      out[n++] = WideChar(((cp - 0x10000) >> 10) + 0xD800);
      out[n++] = WideChar((cp & 0x3FF) + 0xDC00);
      room -= 2;
    }
    s += 1 + trail;
  }
  out[n] = 0;
}

const char* nextCharMb(const char* p) {
  // A lead byte steps two only when a trail byte follows, so a cut string never steps past its
  // terminator.
  if (leadByteTable[uint8_t(*p)] && p[1] != 0) return p + 2;
  return p + 1;
}

const char* findCharMb(const char* text, char ch) {
  for (const char* p = text; *p; p = nextCharMb(p))
    if (*p == ch) return p;
  return nullptr;
}

const char* findLastCharMb(const char* text, char ch) {
  const char* found = nullptr;
  for (const char* p = text; *p; p = nextCharMb(p))
    if (*p == ch) found = p;
  return found;
}

size_t wideLength(const WideChar* text) {
  size_t n = 0;
  while (text[n]) n++;
  return n;
}

void wideCopy(WideChar* out, const WideChar* text) {
  while ((*out++ = *text++) != 0) {
  }
}

void wideCopyN(WideChar* out, const WideChar* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    out[i] = text[i];
    if (text[i] == 0) break;
  }
}

void wideAppend(WideChar* out, const WideChar* text) { wideCopy(out + wideLength(out), text); }

const WideChar* wideFindChar(const WideChar* text, WideChar unit) {
  for (; *text; text++)
    if (*text == unit) return text;
  return nullptr;
}

const WideChar* wideFindLastChar(const WideChar* text, WideChar unit) {
  const WideChar* found = nullptr;
  for (; *text; text++)
    if (*text == unit) found = text;
  return found;
}

const WideChar* wideFindAny(const WideChar* text, const WideChar* set) {
  for (; *text; text++)
    if (wideFindChar(set, *text)) return text;
  return nullptr;
}

uint32_t wideToNumber(const WideChar* text) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + uint32_t(*text - '0');
  return value;
}

unsigned wideToUtf8(const WideChar* text, char* out) {
  unsigned n = 0;
  for (const WideChar* p = text;; p++) {
    unsigned long c = *p;
    // A high surrogate followed by a low one is joined: 0xD83D, 0xDE00 gives 0x1F600, which is
    // written as the four bytes F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      p++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    unsigned size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (out) {
      static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
      // The lead byte takes its marker bits from kLead by size, and each trail byte carries six
      // more bits.
      out[n] = size == 1 ? char(c) : char(kLead[size] | (c >> (6 * (size - 1))));
      for (unsigned i = 1; i < size; i++) out[n + i] = char(0x80 | ((c >> (6 * (size - 1 - i))) & 0x3F));
    }
    n += size;
    // The terminator is counted in n, so a first call with null out gives the buffer size needed.
    if (c == 0) return n;
  }
}
