#pragma once
// Test-only helpers for hand-built method-29 streams: a bit writer, an in-memory UnpackIo, and a
// writer of LZ blocks with fixed-width codes (every symbol of a table has the same code length,
// so symbol i is written as i in that many bits).
#include <cstdint>
#include <vector>

#include "unpack/unpack_io.h"

class BitWriter {
 public:
  // The low `count` bits of `value`, most significant first.
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bitCount_ % 8));
      bitCount_++;
    }
  }
  void alignToByte() {
    while (bitCount_ % 8) put(0, 1);
  }
  void putByte(uint8_t b) { put(b, 8); }
  // The variable-length number of filter records, in its shortest form.
  void putNumber(uint32_t v) {
    if (v < 16) {
      put(0, 2);
      put(v, 4);
    } else if (v < 256) {
      put(1, 2);
      put(v, 8);
    } else if (v < 0x10000) {
      put(2, 2);
      put(v, 16);
    } else {
      put(3, 2);
      put(v >> 16, 16);
      put(v & 0xFFFF, 16);
    }
  }
  size_t bitCount() const { return bitCount_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Serves packed bytes from memory (in reads of at most `chunk` bytes) and collects the output.
class MemoryIo : public UnpackIo {
 public:
  std::vector<uint8_t> input;
  size_t readPosition = 0;
  size_t chunk = 1u << 30;
  int readCalls = 0;
  bool failNext = false;
  int failFromRead = 0;  // when > 0, this read and all later ones report an error
  std::vector<uint8_t> output;
  size_t writeCalls = 0;

  explicit MemoryIo(std::vector<uint8_t> packed = {}) : input(std::move(packed)) {}
  void setInput(std::vector<uint8_t> packed) {
    input = std::move(packed);
    readPosition = 0;
  }
  int readPacked(unsigned char* buffer, int count) override {
    readCalls++;
    if (failNext || (failFromRead > 0 && readCalls >= failFromRead)) return -1;
    size_t n = input.size() - readPosition;
    if (n > size_t(count)) n = size_t(count);
    if (n > chunk) n = chunk;
    std::copy(input.begin() + long(readPosition), input.begin() + long(readPosition + n), buffer);
    readPosition += n;
    return int(n);
  }
  void writeUnpacked(const unsigned char* data, size_t count) override {
    writeCalls++;
    output.insert(output.end(), data, data + count);
  }
};

// Writes LZ blocks whose code lengths are fixed: main 9 bits, distance 6, low distance 5,
// repeat length 5 (the bit-length table uses 5-bit codes too). Tracks the match history the way
// the stream defines it, so that tests can say "copy length L at distance D" and the writer picks
// the symbols. `expected` mirrors the decoded output over a zeroed window.
class LzStreamWriter {
 public:
  BitWriter bits;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> window = std::vector<uint8_t>(0x400000, 0);
  uint32_t windowPos = 0;
  uint32_t oldDist[4] = {};
  uint32_t lastLength = 0, lastDist = 0;
  uint32_t lowPrev = 0;
  int lowRepeat = 0;

  static constexpr int kMainBits = 9, kDistBits = 6, kLowBits = 5, kRepBits = 5;

  static const uint32_t* lengthBase() {
    static const uint32_t t[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                   24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
    return t;
  }
  static int lengthBits(int k) { return k < 8 ? 0 : (k - 8) / 4 + 1; }
  static uint32_t distBase(int d, int* bitsOut) {
    static const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t base = 0;
    int slot = 0;
    for (int b = 0; b < 19; b++) {
      for (int i = 0; i < counts[b]; i++, slot++) {
        if (slot == d) {
          *bitsOut = b;
          return base;
        }
        base += 1u << b;
      }
    }
    return 0;
  }

  // A table header with the fixed widths. `delta` sends them as differences to the previous set
  // (which then must be the fixed set too, giving all-zero differences).
  void tables(bool delta = false) {
    bits.alignToByte();
    bits.put(0, 1);
    bits.put(delta ? 1 : 0, 1);
    for (int i = 0; i < 20; i++) bits.put(5, 4);
    for (int i = 0; i < 404; i++) {
      uint32_t len = i < 299 ? kMainBits : i < 359 ? kDistBits : i < 376 ? kLowBits : kRepBits;
      bits.put(delta ? 0 : len, 5);
    }
    lowPrev = 0;
    lowRepeat = 0;
  }
  void symbol(uint32_t s) { bits.put(s, kMainBits); }

  void emit(uint8_t b) {
    window[windowPos] = b;
    windowPos = (windowPos + 1) & 0x3FFFFF;
    expected.push_back(b);
  }
  void copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) emit(window[(windowPos - distance) & 0x3FFFFF]);
  }
  void pushDist(uint32_t d) {
    oldDist[3] = oldDist[2];
    oldDist[2] = oldDist[1];
    oldDist[1] = oldDist[0];
    oldDist[0] = d;
  }

  void literal(uint8_t b) {
    symbol(b);
    emit(b);
  }
  // A long match; `length` is the final length (including the distance bonus).
  // `repeatLow` writes the low-distance repeat code (16) instead of the low bits.
  void match(uint32_t length, uint32_t distance, bool repeatLow = false) {
    uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
    uint32_t coded = length - bonus;
    int k = 27;
    while (lengthBase()[k] + 3 > coded) k--;
    symbol(271 + k);
    if (lengthBits(k)) bits.put(coded - 3 - lengthBase()[k], lengthBits(k));
    int d = 59, dbits = 0;
    while (distBase(d, &dbits) + 1 > distance) d--;
    uint32_t extra = distance - 1 - distBase(d, &dbits);
    bits.put(d, kDistBits);
    if (dbits > 0) {
      if (d <= 9) {
        bits.put(extra, dbits);
      } else {
        if (dbits > 4) bits.put(extra >> 4, dbits - 4);
        uint32_t low = extra & 15;
        if (lowRepeat > 0) {
          lowRepeat--;  // the decoder reads no low bits now: they must equal the previous ones
          if (low != lowPrev) throw "low bits differ from the repeated ones";
        } else if (repeatLow) {
          if (low != lowPrev) throw "low bits differ from the repeated ones";
          bits.put(16, kLowBits);
          lowRepeat = 15;
        } else {
          bits.put(low, kLowBits);
          lowPrev = low;
        }
      }
    }
    pushDist(distance);
    lastLength = length;
    lastDist = distance;
    copy(length, distance);
  }
  void repeatLast() {
    symbol(258);
    if (lastLength) copy(lastLength, lastDist);
  }
  // Symbols 259..262: match with oldDist[n], length 2..257.
  void repeatOld(int n, uint32_t length) {
    symbol(259 + n);
    uint32_t distance = oldDist[n];
    for (int i = n; i > 0; i--) oldDist[i] = oldDist[i - 1];
    oldDist[0] = distance;
    int k = 27;
    while (lengthBase()[k] + 2 > length) k--;
    bits.put(k, kRepBits);
    if (lengthBits(k)) bits.put(length - 2 - lengthBase()[k], lengthBits(k));
    lastLength = length;
    lastDist = distance;
    copy(length, distance);
  }
  // Symbols 263..270: length 2 at distance 1..256.
  void shortMatch(uint32_t distance) {
    static const uint32_t base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static const int nbits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    int k = 7;
    while (base[k] + 1 > distance) k--;
    symbol(263 + k);
    bits.put(distance - 1 - base[k], nbits[k]);
    pushDist(distance);
    lastLength = 2;
    lastDist = distance;
    copy(2, distance);
  }
  // End of the file's data; `newTables` makes the next solid file start with a table header.
  void endFile(bool newTables) {
    symbol(256);
    bits.put(0, 1);
    bits.put(newTables ? 1 : 0, 1);
  }
  // End of block followed by a fresh table header.
  void nextBlock() {
    symbol(256);
    bits.put(1, 1);
    tables();
  }
  // Symbol 257 with the record's first byte and bytes.
  void filterRecord(uint8_t first, const std::vector<uint8_t>& recordBytes) {
    symbol(257);
    size_t length = recordBytes.size();
    if (length <= 6) {
      bits.putByte(uint8_t((first & ~7) | (length - 1)));
    } else if (length < 7 + 256) {
      bits.putByte(uint8_t((first & ~7) | 6));
      bits.putByte(uint8_t(length - 7));
    } else {
      bits.putByte(uint8_t((first & ~7) | 7));
      bits.put(uint32_t(length), 16);
    }
    for (uint8_t b : recordBytes) bits.putByte(b);
  }
  std::vector<uint8_t> finish() const { return bits.bytes(); }
};
