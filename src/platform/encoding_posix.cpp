// On Linux the ANSI code page is UTF-8 and the OEM code page is CP437.
#include <cstring>

#include "platform/encoding.h"

namespace {
// CP437: byte value -> Unicode code point. The lower half is ASCII (control bytes stay controls).
const uint16_t kCp437[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C,
    0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019,
    0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3,
    0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,
    0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E,
    0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0,
};

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at s (not at the terminator); malformed input gives U+FFFD for one
// byte. Returns the bytes used.
int decodeUtf8(const uint8_t* s, uint32_t* cp) {
  uint32_t b = s[0];
  int trail;
  uint32_t value, minimum;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    trail = 1, value = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    trail = 2, value = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    trail = 3, value = b & 0x07, minimum = 0x10000;
  } else {
    *cp = kReplacement;
    return 1;
  }
  for (int k = 1; k <= trail; k++) {
    if ((s[k] & 0xC0) != 0x80) {
      *cp = kReplacement;
      return 1;
    }
    value = (value << 6) | (s[k] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
  *cp = value;
  return 1 + trail;
}

// Appends the UTF-8 form of cp at out[n] when it fits below limit; returns the new length or -1.
int encodeUtf8(uint32_t cp, char* out, int n, int limit) {
  uint8_t bytes[4];
  int count;
  if (cp < 0x80) {
    bytes[0] = uint8_t(cp);
    count = 1;
  } else if (cp < 0x800) {
    bytes[0] = uint8_t(0xC0 | (cp >> 6));
    bytes[1] = uint8_t(0x80 | (cp & 0x3F));
    count = 2;
  } else if (cp < 0x10000) {
    bytes[0] = uint8_t(0xE0 | (cp >> 12));
    bytes[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = uint8_t(0x80 | (cp & 0x3F));
    count = 3;
  } else {
    bytes[0] = uint8_t(0xF0 | (cp >> 18));
    bytes[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = uint8_t(0x80 | (cp & 0x3F));
    count = 4;
  }
  if (n + count > limit) return -1;
  memcpy(out + n, bytes, size_t(count));
  return n + count;
}

uint8_t unicodeToCp437(uint32_t cp) {
  if (cp < 0x80) return uint8_t(cp);
  for (int b = 0x80; b < 256; b++)
    if (kCp437[b] == cp) return uint8_t(b);
  return '?';
}
}  // namespace

bool ansiToWide(const char* text, WideChar* out, int outUnits) {
  if (outUnits <= 0) return false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int n = 0;
  while (*s) {
    uint32_t cp;
    s += decodeUtf8(s, &cp);
    int need = cp > 0xFFFF ? 2 : 1;
    if (n + need > outUnits - 1) {
      out[n] = 0;
      return false;
    }
    if (cp > 0xFFFF) {
      out[n++] = WideChar(((cp - 0x10000) >> 10) + 0xD800);
      out[n++] = WideChar((cp & 0x3FF) + 0xDC00);
    } else {
      out[n++] = WideChar(cp);
    }
  }
  out[n] = 0;
  return true;
}

bool wideToAnsi(const WideChar* text, char* out, int outBytes) {
  if (outBytes <= 0) return false;
  int n = 0;
  for (size_t i = 0; text[i]; i++) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = '?';  // an unpaired surrogate has no UTF-8 form
    }
    int grown = encodeUtf8(cp, out, n, outBytes - 1);
    if (grown < 0) {
      out[n] = 0;
      return false;
    }
    n = grown;
  }
  out[n] = 0;
  return true;
}

static int utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

void oemToAnsi(const char* text, char* out, int outBytes) {
  if (outBytes <= 0) return;
  // The UTF-8 form can be longer than the OEM form. Count what fits, then fill from the back:
  // the output of each byte lies at or after that byte, so out may be text itself.
  size_t count = 0;
  int total = 0;
  for (; text[count]; count++) {
    int length = utf8Length(kCp437[uint8_t(text[count])]);
    if (total + length > outBytes - 1) break;
    total += length;
  }
  int end = total;
  out[end] = 0;
  for (size_t i = count; i-- > 0;) {
    uint32_t cp = kCp437[uint8_t(text[i])];
    end -= utf8Length(cp);
    encodeUtf8(cp, out, end, outBytes - 1);
  }
}

void ansiToOem(const char* text, char* out, int outBytes) {
  if (outBytes <= 0) return;
  // The OEM form is never longer than the UTF-8 form, so working in place is safe.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int n = 0;
  while (*s && n < outBytes - 1) {
    uint32_t cp;
    s += decodeUtf8(s, &cp);
    out[n++] = char(unicodeToCp437(cp));
  }
  out[n] = 0;
}

void initMultibyteTable() {
  // UTF-8 never has an ASCII byte inside a longer character, so byte scans for separators, dots
  // and colons are exact: no lead-byte stepping.
  multibyteCodePage = false;
  memset(leadByteTable, 0, sizeof leadByteTable);
}
