#pragma once
// Decoder of the squeezed module image. The Windows module is stored with its code and data
// compressed; the start-up code runs this before anything else of the module exists, so it is
// freestanding: no library calls, no globals, no tables, everything inline.
//
// The stream is a bit-oriented LZ77. Flag bits are read most significant first from bytes of
// the stream, a new flag byte being fetched when the previous one is used up; whole bytes
// (literals, low offset bytes) are taken from the same stream where the reader stands. Numbers
// n >= 1 are Elias-gamma coded with the data bits interleaved: after the leading 1, each "1"
// is followed by the next bit of n, and a "0" ends the number.
//   0 byte                       a literal
//   1 0 n(hi+1) byte n(len-1)    a match at distance hi * 256 + byte + 1, len >= 2
//   1 1 n(len-1)                 a match at the last distance used
// The stream ends when the given number of bytes is produced.
#include <stddef.h>
#include <stdint.h>

// Returns false for a stream that runs short, reaches before the output's start or past its
// end; what was written up to there is then meaningless.
inline bool squeezeDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  const uint8_t* const inEnd = in + inSize;
  uint8_t* const start = out;
  uint8_t* const end = out + outSize;
  unsigned flags = 0, flagsLeft = 0;
  bool bad = false;
  auto nextByte = [&]() -> unsigned {
    if (in == inEnd) {
      bad = true;
      return 0;
    }
    return *in++;
  };
  auto nextBit = [&]() -> unsigned {
    if (!flagsLeft) {
      flags = nextByte();
      flagsLeft = 8;
    }
    flagsLeft--;
    return (flags >> flagsLeft) & 1;
  };
  auto number = [&]() -> size_t {
    size_t n = 1;
    while (nextBit()) {
      n = (n << 1) | nextBit();
      if (n > outSize || bad) {  // no valid count or distance is larger
        bad = true;
        return 0;
      }
    }
    return n;
  };
  size_t distance = 0;
  while (out < end) {
    if (!nextBit()) {
      *out++ = uint8_t(nextByte());
    } else {
      if (!nextBit()) {
        size_t high = number() - 1;
        distance = (high << 8) + nextByte() + 1;
      }
      size_t length = number() + 1;
      if (bad || distance == 0 || distance > size_t(out - start) || length > size_t(end - out)) return false;
      const uint8_t* from = out - distance;
      while (length--) *out++ = *from++;
    }
    if (bad) return false;
  }
  return true;
}
