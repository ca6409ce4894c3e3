#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

// Text encodings: the ANSI code page of the system, UTF-16 (WideChar), UTF-8, raw UTF-16LE bytes
// and the OEM code page. On Linux the ANSI code page is UTF-8 and the OEM code page is CP437.

// ANSI <-> UTF-16 through the system's ANSI code page. The source's terminating zero is converted
// too. False when the conversion fails or the result does not fit; the output is then still
// terminated inside the buffer (cut).
bool ansiToWide(const char* text, WideChar* out, int outUnits);
// Characters the ANSI code page cannot hold become the system's default character ('?').
bool wideToAnsi(const WideChar* text, char* out, int outBytes);

// OEM <-> ANSI of a caller's buffer (out may be text itself). At most outBytes - 1 bytes are
// written and the result is always terminated.
void oemToAnsi(const char* text, char* out, int outBytes);
void ansiToOem(const char* text, char* out, int outBytes);
// The OEM text converted to ANSI in one shared 1024-byte buffer; the next call overwrites it.
const char* oemToAnsiShared(const char* text);

// The character upper-cased in the OEM code page (OEM to ANSI, upper case, back to OEM).
char oemUpperChar(char ch);

// Each unit as two bytes, low byte first, up to maxUnits units; stops after writing a zero unit.
void wideToRawBytes(const WideChar* text, uint8_t* out, int maxUnits);
// Byte pairs, low byte first, into units, up to maxUnits units; stops after writing a zero unit.
void rawBytesToWide(const uint8_t* bytes, WideChar* out, int maxUnits);
// UTF-8 to UTF-16 with room for outUnits - 1 units and the terminator; stops at the first
// malformed sequence, at a character that does not fit, or above 0x10FFFF, keeping what came before.
void utf8ToWide(const char* text, WideChar* out, int outUnits);
// UTF-16 to UTF-8, terminator included; writes only with `out`. Returns the bytes of the result.
// A lone surrogate becomes U+FFFD.
unsigned wideToUtf8(const WideChar* text, char* out);

// Lead bytes of a double-byte ANSI code page. Filled by initMultibyteTable at start-up.
extern bool leadByteTable[256];
extern bool multibyteCodePage;
void initMultibyteTable();

// Character stepping: a lead byte and its trail byte are stepped over together (a lead byte right
// before the terminator counts as one byte). Plain byte steps when multibyteCodePage is false.
const char* nextCharMb(const char* p);
inline char* nextCharMb(char* p) { return const_cast<char*>(nextCharMb(static_cast<const char*>(p))); }
const char* findCharMb(const char* text, char ch);
inline char* findCharMb(char* text, char ch) {
  return const_cast<char*>(findCharMb(static_cast<const char*>(text), ch));
}
const char* findLastCharMb(const char* text, char ch);
inline char* findLastCharMb(char* text, char ch) {
  return const_cast<char*>(findLastCharMb(static_cast<const char*>(text), ch));
}

// Zero-terminated UTF-16 strings.
size_t wideLength(const WideChar* text);
void wideCopy(WideChar* out, const WideChar* text);
// Copies up to and including the zero, at most n units (no zero is added when n runs out first).
void wideCopyN(WideChar* out, const WideChar* text, size_t n);
void wideAppend(WideChar* out, const WideChar* text);
const WideChar* wideFindChar(const WideChar* text, WideChar unit);
const WideChar* wideFindLastChar(const WideChar* text, WideChar unit);
const WideChar* wideFindAny(const WideChar* text, const WideChar* set);
inline WideChar* wideFindChar(WideChar* text, WideChar unit) {
  return const_cast<WideChar*>(wideFindChar(static_cast<const WideChar*>(text), unit));
}
inline WideChar* wideFindLastChar(WideChar* text, WideChar unit) {
  return const_cast<WideChar*>(wideFindLastChar(static_cast<const WideChar*>(text), unit));
}
// Decimal digits from the start up to the first non-digit; no sign, no overflow check.
uint32_t wideToNumber(const WideChar* text);
