#include "unpack/lz_decoder.h"

#include <cstring>

#include "platform/memory.h"
#include "unpack/lz_window.h"

namespace {

constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistSymbols = 60;
constexpr uint32_t kLowDistSymbols = 17;
constexpr uint32_t kRepLenSymbols = 28;
constexpr uint32_t kBitLenSymbols = 20;
constexpr uint32_t kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTables {
  uint32_t base[kDistSymbols];
  uint8_t bits[kDistSymbols];
};

// Slots per extra-bit count 0..18; each slot's base follows the previous one's range.
constexpr DistTables makeDistTables() {
  constexpr uint8_t slotsPerBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistTables t{};
  uint32_t base = 0;
  uint32_t slot = 0;
  for (uint32_t bits = 0; bits < 19; bits++) {
    for (uint32_t i = 0; i < slotsPerBits[bits]; i++) {
      t.base[slot] = base;
      t.bits[slot] = uint8_t(bits);
      slot++;
      base += 1u << bits;
    }
  }
  return t;
}
constexpr DistTables kDist = makeDistTables();
static_assert(kDist.base[59] == 3932160 && kDist.bits[59] == 18, "distance slots");
static_assert(kDist.base[47] == 983040 && kDist.bits[47] == 16, "distance slots");

// Copies `length` bytes from `distance` back, as a byte-by-byte copy would: a distance below the
// length repeats the pattern. Away from the window end the bytes move in blocks.
inline uint32_t copyMatch(uint8_t* window, uint32_t out, uint32_t length, uint32_t distance) {
  uint32_t src = (out - distance) & kWindowMask;
  constexpr uint32_t kSafeEnd = kWindowSize - kFlushGap;
  if (out < kSafeEnd && src < kSafeEnd) {
    uint8_t* d = window + out;
    const uint8_t* s = window + src;
    if (src > out || distance >= length) {
      std::memmove(d, s, length);  // source ahead of or clear of the destination
    } else if (distance == 1) {
      std::memset(d, *s, length);
    } else if (distance >= 8) {
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) std::memcpy(d + i, s + i, 8);
      for (; i < length; i++) d[i] = s[i];
    } else {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    }
    return out + length;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[out] = window[src];
    out = (out + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return out;
}

}  // namespace

uint8_t LzPpmSource::readByte() { return decoder_.readPpmByte(); }

LzDecoder::LzDecoder() : ppmSource_(*this) {}

LzDecoder::~LzDecoder() { destroy(); }

void LzDecoder::create(UnpackIo& io) {
  destroy();
  io_ = &io;
  out_.io = &io;
  // Zeroed, so that no stale memory can ever reach an output file through a damaged match.
  window_ = static_cast<uint8_t*>(allocOrDie(kWindowSize));
  std::memset(window_, 0, kWindowSize);
  inputBuffer_ = static_cast<uint8_t*>(allocOrDie(kBitBufferSize + kBitBufferSlack));
  std::memset(inputBuffer_, 0, kBitBufferSize + kBitBufferSlack);
  in_ = BitReader();
  in_.buf = inputBuffer_;
  lowDistPrev_ = lowDistRepeat_ = 0;
  blockType_ = BlockType::Lz;
  resetNonSolid();
}

void LzDecoder::setDestSize(uint64_t size) { out_.destSize = size; }

void LzDecoder::destroy() {
  freeMemory(window_);
  window_ = nullptr;
  freeMemory(inputBuffer_);
  inputBuffer_ = nullptr;
  in_.buf = nullptr;
  filters_.release();
  ppm_.release();
}

void LzDecoder::resetNonSolid() {
  tablesRead_ = false;
  std::memset(oldDist_, 0, sizeof(oldDist_));
  lastLength_ = lastDist_ = 0;
  std::memset(prevLengths_, 0, sizeof(prevLengths_));
  outPos_ = flushedPos_ = 0;
  ppmEscape_ = 2;
  filters_.reset();
}

bool LzDecoder::refill() { return refillBitReader(in_, *io_); }

void LzDecoder::flush() { flushedPos_ = filters_.applyPending(window_, flushedPos_, outPos_, out_); }

void LzDecoder::decodeFile(int unpackVersion, bool solid) {
  if (unpackVersion != 29 && unpackVersion != 36) return;
  if (!window_) return;
  if (!solid) resetNonSolid();
  in_.pos = 0;
  in_.bit = 0;
  in_.readTop = in_.readBorder = 0;
  ppmError_ = false;
  out_.writtenSize = 0;
  if (!refill()) return;
  if ((!solid || !tablesRead_) && !readTables()) return;

  Outcome outcome;
  do {
    outcome = blockType_ == BlockType::Ppm ? runPpm() : runLz();
  } while (outcome == Outcome::SwitchBlock);
  if (outcome == Outcome::Stop) flush();
}

bool LzDecoder::readTables() {
  if (in_.pos > in_.readTop - 25 && !refill()) return false;
  in_.alignToByte();
  uint32_t f = in_.peek16();
  if (f & 0x8000) {
    blockType_ = BlockType::Ppm;
    return ppm_.startBlock(ppmSource_, ppmEscape_);
  }
  blockType_ = BlockType::Lz;
  lowDistPrev_ = 0;
  lowDistRepeat_ = 0;
  if (!(f & 0x4000)) std::memset(prevLengths_, 0, sizeof(prevLengths_));
  in_.skip(2);

  uint8_t bitLengths[kBitLenSymbols];
  for (uint32_t i = 0; i < kBitLenSymbols;) {
    uint32_t length = in_.getBits(4);
    if (length == 15) {
      uint32_t zeros = in_.getBits(4);
      if (zeros == 0) {
        bitLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kBitLenSymbols; zeros--) bitLengths[i++] = 0;
      }
    } else {
      bitLengths[i++] = uint8_t(length);
    }
  }
  bitLenTable_.build(bitLengths, kBitLenSymbols);

  uint8_t lengths[kTableLengths];
  for (uint32_t i = 0; i < kTableLengths;) {
    if (in_.pos > in_.readTop - 5 && !refill()) return false;
    uint32_t s = bitLenTable_.decode(in_);
    if (s < 16) {
      lengths[i] = uint8_t((s + prevLengths_[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t n = s == 16 ? 3 + in_.getBits(3) : 11 + in_.getBits(7);
      if (i == 0) return false;  // nothing to repeat
      for (; n > 0 && i < kTableLengths; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = s == 18 ? 3 + in_.getBits(3) : 11 + in_.getBits(7);
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = 0;
    }
  }
  tablesRead_ = true;
  if (in_.pos > in_.readTop) return false;
  mainTable_.build(lengths, kMainSymbols);
  distTable_.build(lengths + kMainSymbols, kDistSymbols);
  lowDistTable_.build(lengths + kMainSymbols + kDistSymbols, kLowDistSymbols);
  repLenTable_.build(lengths + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols);
  std::memcpy(prevLengths_, lengths, kTableLengths);
  return true;
}

LzDecoder::Outcome LzDecoder::runLz() {
  // The hot state lives in locals; it is stored back before every call that uses the members.
  uint8_t* const window = window_;
  // Field by field, so that the compiler keeps the reader in registers.
  BitReader in;
  in.buf = in_.buf;
  in.pos = in_.pos;
  in.bit = in_.bit;
  in.readTop = in_.readTop;
  in.readBorder = in_.readBorder;
  uint32_t out = outPos_;
  uint32_t flushed = flushedPos_;
  uint32_t lowDistPrev = lowDistPrev_;
  uint32_t lowDistRepeat = lowDistRepeat_;
  auto save = [&] {
    in_.pos = in.pos;
    in_.bit = in.bit;
    outPos_ = out;
    lowDistPrev_ = lowDistPrev;
    lowDistRepeat_ = lowDistRepeat;
  };
  auto load = [&] {
    in.pos = in_.pos;
    in.bit = in_.bit;
    in.readTop = in_.readTop;
    in.readBorder = in_.readBorder;
    out = outPos_;
    flushed = flushedPos_;
    lowDistPrev = lowDistPrev_;
    lowDistRepeat = lowDistRepeat_;
  };

  for (;;) {
    if (in.pos > in.readBorder) {
      save();
      if (!refill()) return Outcome::Stop;
      load();
    }
    uint32_t gap = (flushed - out) & kWindowMask;
    if (gap < kFlushGap && gap != 0) {
      save();
      flush();
      if (out_.writtenSize > out_.destSize) return Outcome::Finish;
      load();
    }

    uint32_t s = mainTable_.decode(in);
    if (s < 256) {
      window[out] = uint8_t(s);
      out = (out + 1) & kWindowMask;
      continue;
    }
    if (s >= 271) {
      uint32_t k = s - 271;
      uint32_t length = kLengthBase[k] + 3u + in.getBits(kLengthBits[k]);
      uint32_t slot = distTable_.decode(in);
      uint32_t distance = kDist.base[slot] + 1;
      uint32_t bits = kDist.bits[slot];
      if (bits > 0) {
        if (slot > 9) {
          if (bits > 4) distance += in.getBits(bits - 4) << 4;
          if (lowDistRepeat > 0) {
            lowDistRepeat--;
            distance += lowDistPrev;
          } else {
            uint32_t low = lowDistTable_.decode(in);
            if (low == 16) {
              lowDistRepeat = 15;
              distance += lowDistPrev;
            } else {
              distance += low;
              lowDistPrev = low;
            }
          }
        } else {
          distance += in.getBits(bits);
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      oldDist_[3] = oldDist_[2];
      oldDist_[2] = oldDist_[1];
      oldDist_[1] = oldDist_[0];
      oldDist_[0] = distance;
      lastLength_ = length;
      lastDist_ = distance;
      out = copyMatch(window, out, length, distance) & kWindowMask;
      continue;
    }
    if (s == 256) {
      uint32_t v = in.peek16();
      if (v & 0x8000) {
        in.skip(1);
        save();
        if (!readTables()) return Outcome::Stop;
        if (blockType_ != BlockType::Lz) return Outcome::SwitchBlock;
        load();
        continue;
      }
      // End of this file's data; "01" asks the next solid file to start with new tables.
      in.skip(2);
      tablesRead_ = (v & 0x4000) == 0;
      save();
      return Outcome::Stop;
    }
    if (s == 257) {
      save();
      if (!readRecordFromBits()) return Outcome::Stop;
      load();
      continue;
    }
    if (s == 258) {
      if (lastLength_ != 0) out = copyMatch(window, out, lastLength_, lastDist_) & kWindowMask;
      continue;
    }
    if (s < 263) {
      uint32_t n = s - 259;
      uint32_t distance = oldDist_[n];
      for (; n > 0; n--) oldDist_[n] = oldDist_[n - 1];
      oldDist_[0] = distance;
      uint32_t k = repLenTable_.decode(in);
      uint32_t length = kLengthBase[k] + 2u + in.getBits(kLengthBits[k]);
      lastLength_ = length;
      lastDist_ = distance;
      out = copyMatch(window, out, length, distance) & kWindowMask;
      continue;
    }
    uint32_t k = s - 263;
    uint32_t distance = kShortDistBase[k] + 1u + in.getBits(kShortDistBits[k]);
    oldDist_[3] = oldDist_[2];
    oldDist_[2] = oldDist_[1];
    oldDist_[1] = oldDist_[0];
    oldDist_[0] = distance;
    lastLength_ = 2;
    lastDist_ = distance;
    out = copyMatch(window, out, 2, distance) & kWindowMask;
  }
}

void LzDecoder::copyPpmMatch(uint32_t length, uint32_t distance) {
  outPos_ = copyMatch(window_, outPos_, length, distance) & kWindowMask;
}

LzDecoder::Outcome LzDecoder::runPpm() {
  for (;;) {
    if (in_.pos > in_.readBorder && !refill()) return Outcome::Stop;
    uint32_t gap = (flushedPos_ - outPos_) & kWindowMask;
    if (gap < kFlushGap && gap != 0) {
      flush();
      if (out_.writtenSize > out_.destSize) return Outcome::Finish;
    }
    int c = ppm_.decodeSymbol();
    if (c < 0) {
      ppmError_ = true;
      return Outcome::Stop;
    }
    if (c == ppmEscape_) {
      int e = ppm_.decodeSymbol();
      switch (e) {
        case 0:
          if (!readTables()) return Outcome::Stop;
          if (blockType_ != BlockType::Ppm) return Outcome::SwitchBlock;
          continue;
        case 2:
        case -1:
          return Outcome::Stop;
        case 3:
          if (!readRecordFromPpm()) return Outcome::Stop;
          continue;
        case 4: {
          uint32_t distance = 0;
          for (int i = 0; i < 3; i++) {
            int b = ppm_.decodeSymbol();
            if (b < 0) return Outcome::Stop;
            distance = (distance << 8) | uint32_t(b);
          }
          int b = ppm_.decodeSymbol();
          if (b < 0) return Outcome::Stop;
          copyPpmMatch(uint32_t(b) + 32, distance + 2);
          continue;
        }
        case 5: {
          int b = ppm_.decodeSymbol();
          if (b < 0) return Outcome::Stop;
          copyPpmMatch(uint32_t(b) + 4, 1);
          continue;
        }
        default:
          c = ppmEscape_;  // the escape byte itself, as a literal
          break;
      }
    }
    window_[outPos_] = uint8_t(c);
    outPos_ = (outPos_ + 1) & kWindowMask;
  }
}

uint8_t LzDecoder::readPpmByte() {
  // Never reads at or past the buffer end: after a failed refill the input is over.
  if (in_.pos > kBitBufferSize - kReadBorderGap && !refill()) return 0;
  if (in_.pos < 0 || in_.pos >= kBitBufferSize) return 0;
  return in_.buf[in_.pos++];
}

bool LzDecoder::readRecordFromBits() {
  uint32_t first = in_.getBits(8);
  uint32_t length = (first & 7) + 1;
  if (length == 7) length = in_.getBits(8) + 7;
  else if (length == 8) length = in_.getBits(16);
  uint8_t* buffer = filters_.recordBuffer();
  for (uint32_t i = 0; i < length; i++) {
    if (in_.pos >= in_.readTop - 1 && !refill() && i + 1 < length) return false;
    uint8_t byte = uint8_t(in_.getBits(8));
    if (i < kRecordHeldBytes) buffer[i] = byte;
  }
  uint32_t held = length < kRecordHeldBytes ? length : kRecordHeldBytes;
  return filters_.addRecord(uint8_t(first), buffer, held, outPos_, flushedPos_);
}

bool LzDecoder::readRecordFromPpm() {
  int first = ppm_.decodeSymbol();
  if (first < 0) return false;
  uint32_t length = (uint32_t(first) & 7) + 1;
  if (length == 7) {
    int n = ppm_.decodeSymbol();
    if (n < 0) return false;
    length = uint32_t(n) + 7;
  } else if (length == 8) {
    int high = ppm_.decodeSymbol();
    if (high < 0) return false;
    int low = ppm_.decodeSymbol();
    if (low < 0) return false;
    length = uint32_t(high) * 256 + uint32_t(low);
  }
  uint8_t* buffer = filters_.recordBuffer();
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm_.decodeSymbol();
    if (b < 0) return false;
    if (i < kRecordHeldBytes) buffer[i] = uint8_t(b);
  }
  uint32_t held = length < kRecordHeldBytes ? length : kRecordHeldBytes;
  return filters_.addRecord(uint8_t(first), buffer, held, outPos_, flushedPos_);
}
