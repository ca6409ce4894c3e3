#pragma once
#include <cstdint>
#include <cstring>

class UnpackIo;

// Bit input, most significant bit first, over a byte buffer.
//
// Invariants: `buf` holds kBitBufferSize bytes plus kBitBufferSlack zero bytes behind them, so a
// peek may look up to four bytes past `pos` anywhere in the buffer; `bit` is 0..7, the number of
// bits of buf[pos] already consumed. Nothing here tests bounds: the callers keep `pos` within the
// buffer (the LZ decoder through its border checks, record readers through their held size).
struct BitReader {
  uint8_t* buf = nullptr;
  int32_t pos = 0;
  uint32_t bit = 0;
  // Refill bookkeeping of the LZ decoder's input buffer: valid bytes, and the border beyond
  // which the main loop refills (always readTop - 30).
  int32_t readTop = 0;
  int32_t readBorder = 0;

  // The next 16 bits, not consumed. Reads bytes pos..pos+3 (one more than needed) in one load.
  uint32_t peek16() const {
    const uint8_t* p = buf + pos;
    uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (word >> (16 - bit)) & 0xFFFF;
  }
  void skip(uint32_t n) {
    bit += n;
    pos += int32_t(bit >> 3);
    bit &= 7;
  }
  // n bits (0..16) as a number.
  uint32_t getBits(uint32_t n) {
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
  void alignToByte() { skip((8 - bit) & 7); }
};

constexpr int32_t kBitBufferSize = 0x8000;
constexpr int32_t kBitBufferSlack = 64;
constexpr int32_t kReadBorderGap = 30;

// Refills the LZ decoder's input buffer from `io`: compacts it when more than 16 KiB are consumed,
// then reads up to the free space rounded down to 16 bytes. False when the reader has run past
// the valid bytes or the stream reported an error; reaching the end of the data is no failure.
bool refillBitReader(BitReader& reader, UnpackIo& io);

// The variable-length number used by filter records and filter programs.
uint32_t readNumber(BitReader& reader);
