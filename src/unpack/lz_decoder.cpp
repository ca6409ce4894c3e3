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
// The flush gap and the block-copy margin cover the longest copy of every symbol kind.
static_assert(kLengthBase[27] + 3 + (1 << kLengthBits[27]) - 1 + 2 <= kMaxCopy, "long match");
static_assert(kLengthBase[27] + 2 + (1 << kLengthBits[27]) - 1 <= kMaxCopy, "repeated match");
static_assert(255 + 32 == kMaxCopy && 255 + 4 <= kMaxCopy, "PPMd matches");
static_assert(kDist.base[59] == 3932160 && kDist.bits[59] == 18, "distance slots");
static_assert(kDist.base[47] == 983040 && kDist.bits[47] == 16, "distance slots");
static_assert(kDist.bits[9] == 3 && kDist.bits[10] == 4, "slots 10 and up have four or more bits");

// Copies `length` bytes (up to kMaxCopy) from `distance` back, as a byte-by-byte copy would: a
// distance below the length repeats the pattern. Returns the new window position, wrapped. Away
// from the window end the bytes move in blocks; short copies, the common case in poorly matching
// data, stay inline (no library call) and never write past out + length. Always inlined: as a
// call (a 32-bit build makes one) its arguments go through the stack on every match.
__attribute__((always_inline)) inline uint32_t copyMatch(uint8_t* window, uint32_t out, uint32_t length,
                                                      uint32_t distance) {
  // Below kSafeEnd a copy ends before the window end: out + length needs no wrapping.
  constexpr uint32_t kSafeEnd = kWindowSize - kFlushGap;
  static_assert(kSafeEnd + kMaxCopy <= kWindowSize, "safe end");
  if (out < kSafeEnd) {
    uint8_t* d = window + out;
    if (distance >= 8 && distance <= out) {
      // The common case: the source lies behind, unwrapped, at least one 8-byte step away. Each
      // step reads bytes written before it; the last step ends exactly at `length` and rewrites
      // the bytes it overlaps with the values they already hold.
      const uint8_t* s = d - distance;
      if (length > 16) {
        uint32_t i = 0;
        if (distance >= 16) {
          for (; i + 16 <= length; i += 16) std::memcpy(d + i, s + i, 16);
          if (i < length) std::memcpy(d + length - 16, s + length - 16, 16);
        } else {
          for (; i + 8 <= length; i += 8) std::memcpy(d + i, s + i, 8);
          if (i < length) std::memcpy(d + length - 8, s + length - 8, 8);
        }
      } else if (length >= 8) {  // two steps, the second reading at most the first one's bytes
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(&tail, s + length - 8, 8);
        std::memcpy(d + length - 8, &tail, 8);
      } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + length - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + length - 4, &tail, 4);
      } else {
        for (uint32_t i = 0; i < length; i++) d[i] = s[i];
      }
      return out + length;
    }
    uint32_t src = (out - distance) & kWindowMask;
    if (src < kSafeEnd) {
      const uint8_t* s = window + src;
      // The distance as it acts in the window: a damaged or PPMd distance may exceed the window.
      uint32_t near = out - src;
      if (src > out) {
        std::memmove(d, s, length);  // the source lies ahead: a forward copy reads only old bytes
      } else if (near == 1) {
        std::memset(d, *s, length);
      } else if (near != 0) {
        for (uint32_t i = 0; i < length; i++) d[i] = s[i];
      }
      return out + length;
    }
  }
  uint32_t src = (out - distance) & kWindowMask;
  for (uint32_t i = 0; i < length; i++) {
    window[out] = window[src];
    out = (out + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  return out;
}

// The main loop's view of the input: the upcoming bits held in a machine word (64 bits, or 32
// where registers are 32 bits wide: a 64-bit buffer there takes two registers and a pair of
// instructions for every shift), most significant first, so that a symbol costs one table lookup
// and one shift instead of a load from the buffer. It reads the same buffer bytes at the same
// positions as BitReader, and turns back into a BitReader position whenever the loop hands
// control to code that uses one.
//
// Invariants: `bits` holds `count` valid bits at its top; the bits below them are zero or the
// stream's own next bits; `next` is the first buffer byte not yet loaded. fill() loads a word at
// `next`, which stays within 16 bytes of the reader's position: the buffer's slack covers it.
#if UINTPTR_MAX > 0xFFFFFFFFu
using BitWord = uint64_t;
#else
using BitWord = uint32_t;
#endif

struct WordBits {
  static constexpr uint32_t kWidth = 8 * sizeof(BitWord);
  // Valid bits after a fill: 56, or 24 with a 32-bit word.
  static constexpr uint32_t kFilled = kWidth - 8;
  // A 64-bit word holds a code and all its extra bits (15 + 16) after one fill; a 32-bit word
  // needs a second fill before a distance's extra bits.
  static constexpr bool kRefillForExtraBits = kFilled < 31;

  const uint8_t* next;
  BitWord bits;
  uint32_t count;

  void start(const uint8_t* buffer, int32_t pos, uint32_t bit) {
    next = buffer + pos;
    bits = 0;
    count = 0;
    fill();
    consume(bit);
  }
  // At least kFilled valid bits afterwards.
  void fill() {
    BitWord word;
    std::memcpy(&word, next, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = sizeof word == 8 ? BitWord(__builtin_bswap64(word)) : BitWord(__builtin_bswap32(uint32_t(word)));
#endif
    bits |= word >> count;
    next += (kWidth - 1 - count) >> 3;
    count |= kFilled;
  }
  // Keeps enough bits at hand for one code (15 bits) and its extra bits: at least 32 with a
  // 64-bit word; at least 24 with a 32-bit one, enough for every code and its extra bits but a
  // distance's (see kRefillForExtraBits).
  void ensure() {
    if (count < (kFilled < 32 ? kFilled : 32)) fill();
  }
  uint32_t peek16() const { return uint32_t(bits >> (kWidth - 16)); }
  void consume(uint32_t n) {
    bits <<= n;
    count -= n;
  }
  uint32_t getBits(uint32_t n) {  // n = 0..16
    uint32_t v = peek16() >> (16 - n);
    consume(n);
    return v;
  }
  uint32_t decode(const HuffTable& table) {
    uint32_t entry = table.fast[bits >> (kWidth - kHuffFastBits)];
    if (entry == 0) entry = table.longEntryFor(peek16());  // a code longer than the fast width
    consume(entry >> 12);
    return entry & 0x0FFF;
  }
  // Bits consumed since `buf`, the buffer start. The buffer stays out of the loop's registers.
  int64_t consumed(const uint8_t* buf) const { return int64_t(next - buf) * 8 - count; }
};

}  // namespace

uint8_t LzPpmSource::readByte() { return decoder_.readPpmByte(); }

LzDecoder::LzDecoder() : ppmSource_(*this) {}

LzDecoder::~LzDecoder() { destroy(); }

bool LzDecoder::create(UnpackIo& io) {
  io_ = &io;
  out_.io = &io;
  // A second create keeps the buffers but nothing of their content or of the old state.
  // Zeroed, so that no stale memory can ever reach an output file through a damaged match.
  // Matches read anywhere in the window: on large pages (where the system has them) they miss
  // fewer address translations, and the window is mapped with a few faults instead of a
  // thousand.
  if (!window_) window_ = static_cast<uint8_t*>(tryAllocateLarge(kWindowSize));
  if (!inputBuffer_) inputBuffer_ = static_cast<uint8_t*>(tryAllocate(kBitBufferSize + kBitBufferSlack));
  if (!window_ || !inputBuffer_) {
    destroy();
    return false;
  }
  std::memset(window_, 0, kWindowSize);
  std::memset(inputBuffer_, 0, kBitBufferSize + kBitBufferSlack);
  filters_.release();
  ppm_.release();
  in_ = BitReader();
  in_.buf = inputBuffer_;
  lowDistPrev_ = lowDistRepeat_ = 0;
  blockType_ = BlockType::Lz;
  resetNonSolid();
  return true;
}

void LzDecoder::setDestSize(uint64_t size) { out_.destSize = size; }

void LzDecoder::destroy() {
  if (window_) freeLarge(window_, kWindowSize);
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
  oldDistFront_ = 0;
  lastLength_ = 0;
  std::memset(prevLengths_, 0, sizeof(prevLengths_));
  outPos_ = flushedPos_ = 0;
  ppmEscape_ = 2;
  filters_.reset();
}

bool LzDecoder::refill() { return refillBitReader(in_, *io_); }

void LzDecoder::flush() { flushedPos_ = filters_.applyPending(window_, flushedPos_, outPos_, out_); }

void LzDecoder::decodeFile(int unpackVersion, bool solid) {
  if (unpackVersion != 29 && unpackVersion != 36) return;
  if (!window_ || !inputBuffer_) return;
  if (!solid) resetNonSolid();
  in_.pos = 0;
  in_.bit = 0;
  in_.readTop = in_.readBorder = 0;
  ppmError_ = false;
  ppmSource_.exhausted = false;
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
  WordBits in;
  in.start(in_.buf, in_.pos, in_.bit);
  int32_t readBorder = in_.readBorder;
  uint32_t out = outPos_;
  uint32_t flushed = flushedPos_;
  uint32_t lowDistPrev = lowDistPrev_;
  uint32_t lowDistRepeat = lowDistRepeat_;
  // Symbols left before the input border and the flush gap must be looked at again.
  uint32_t budget = 0;
  auto save = [&] {
    int64_t bitPos = in.consumed(in_.buf);
    in_.pos = int32_t(bitPos >> 3);
    in_.bit = uint32_t(bitPos & 7);
    outPos_ = out;
    lowDistPrev_ = lowDistPrev;
    lowDistRepeat_ = lowDistRepeat;
  };
  auto load = [&] {
    in.start(in_.buf, in_.pos, in_.bit);
    readBorder = in_.readBorder;
    out = outPos_;
    flushed = flushedPos_;
    lowDistPrev = lowDistPrev_;
    lowDistRepeat = lowDistRepeat_;
    budget = 0;
  };

  for (;;) {
    if (budget == 0) {
      int64_t pos = in.consumed(in_.buf) >> 3;
      if (pos > readBorder) {
        save();
        if (!refill()) return Outcome::Stop;
        load();
        pos = in.consumed(in_.buf) >> 3;
      }
      uint32_t gap = (flushed - out) & kWindowMask;
      if (gap < kFlushGap && gap != 0) {
        save();
        flush();
        if (out_.writtenSize > out_.destSize) return Outcome::Finish;
        load();
        gap = (flushed - out) & kWindowMask;
      }
      // How many symbols, this one included, pass both tests above without doing anything: a
      // symbol reads at most 64 bits and writes at most kMaxCopy bytes.
      uint32_t free = gap == 0 ? kWindowSize : gap;
      int64_t byInput = pos <= readBorder ? (readBorder - pos) / 8 + 1 : 1;
      uint32_t byOutput = free >= kFlushGap ? (free - kFlushGap) / kMaxCopy + 1 : 1;
      budget = byInput < int64_t(byOutput) ? uint32_t(byInput) : byOutput;
    }
    budget--;

    in.ensure();
    uint32_t s = in.decode(mainTable_);
    if (s < 256) {
      window[out] = uint8_t(s);
      out = (out + 1) & kWindowMask;
      continue;
    }
    if (s >= 271) {
      uint32_t k = s - 271;
      uint32_t length = kLengthBase[k] + 3u + in.getBits(kLengthBits[k]);
      in.ensure();
      uint32_t slot = in.decode(distTable_);
      uint32_t distance = kDist.base[slot] + 1;
      uint32_t bits = kDist.bits[slot];
      if (bits >= 4) {  // slots 10 and up: the low four bits come from their own code
        if (bits > 4) {
          if (WordBits::kRefillForExtraBits) in.ensure();
          distance += in.getBits(bits - 4) << 4;
        }
        if (lowDistRepeat > 0) {
          lowDistRepeat--;
          distance += lowDistPrev;
        } else {
          in.ensure();
          uint32_t low = in.decode(lowDistTable_);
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
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      pushDistance(distance);
      lastLength_ = length;
      out = copyMatch(window, out, length, distance);
      continue;
    }
    if (s == 256) {
      uint32_t v = in.peek16();
      if (v & 0x8000) {
        in.consume(1);
        save();
        if (!readTables()) return Outcome::Stop;
        if (blockType_ != BlockType::Lz) return Outcome::SwitchBlock;
        load();
        continue;
      }
      // End of this file's data; "01" asks the next solid file to start with new tables.
      in.consume(2);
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
      if (lastLength_ != 0) out = copyMatch(window, out, lastLength_, oldDist_[oldDistFront_]);
      continue;
    }
    if (s < 263) {
      uint32_t n = s - 259;
      uint32_t distance = oldDist_[(oldDistFront_ + n) & 3];
      for (; n > 0; n--) oldDist_[(oldDistFront_ + n) & 3] = oldDist_[(oldDistFront_ + n - 1) & 3];
      oldDist_[oldDistFront_] = distance;
      in.ensure();
      uint32_t k = in.decode(repLenTable_);
      uint32_t length = kLengthBase[k] + 2u + in.getBits(kLengthBits[k]);
      lastLength_ = length;
      out = copyMatch(window, out, length, distance);
      continue;
    }
    uint32_t k = s - 263;
    uint32_t distance = kShortDistBase[k] + 1u + in.getBits(kShortDistBits[k]);
    pushDistance(distance);
    lastLength_ = 2;
    out = copyMatch(window, out, 2, distance);
  }
}

void LzDecoder::copyPpmMatch(uint32_t length, uint32_t distance) {
  outPos_ = copyMatch(window_, outPos_, length, distance);
}

LzDecoder::Outcome LzDecoder::runPpm() {
  for (;;) {
    if (in_.pos > in_.readBorder && !refill()) return Outcome::Stop;
    uint32_t gap = (flushedPos_ - outPos_) & kWindowMask;
    if (gap < kFlushGap && gap != 0) {
      flush();
      if (out_.writtenSize > out_.destSize) return Outcome::Finish;
      gap = (flushedPos_ - outPos_) & kWindowMask;
    }
    // Literals up to the flush margin (and the end of the window) in one run; the input refills
    // itself as the coder reads.
    uint32_t room = (gap ? gap : kWindowSize) - kFlushGap + 1;
    if (room > kWindowSize - outPos_) room = kWindowSize - outPos_;
    uint32_t written = 0;
    int c = ppm_.decodeRun(window_ + outPos_, room, ppmEscape_, written);
    outPos_ = (outPos_ + written) & kWindowMask;
    if (c == PpmModel::kRunFull) continue;
    if (c < 0) {
      ppmError_ = true;
      return Outcome::Stop;
    }
    // The run stopped at the escape byte: what follows it says what it means.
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
      default:  // the escape byte itself (c), as a literal
        break;
    }
    window_[outPos_] = uint8_t(c);
    outPos_ = (outPos_ + 1) & kWindowMask;
  }
}

uint8_t LzDecoder::readPpmByte() {
  // Refills at the same border as the main loop (a short read leaves the buffer part-filled);
  // never reads at or past the buffer end. After a failed refill the input is over.
  if (in_.pos > in_.readBorder && !refill()) {
    ppmSource_.exhausted = true;
    return 0;
  }
  if (in_.pos < 0 || in_.pos >= kBitBufferSize) return 0;
  return in_.buf[in_.pos++];
}

bool LzDecoder::readRecordFromBits() {
  uint32_t first = in_.getBits(8);
  uint32_t length = (first & 7) + 1;
  if (length == 7) length = in_.getBits(8) + 7;
  else if (length == 8) length = in_.getBits(16);
  uint8_t* buffer = filters_.recordBuffer();
  if (!buffer) return false;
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
  if (!buffer) return false;
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm_.decodeSymbol();
    if (b < 0) return false;
    if (i < kRecordHeldBytes) buffer[i] = uint8_t(b);
  }
  uint32_t held = length < kRecordHeldBytes ? length : kRecordHeldBytes;
  return filters_.addRecord(uint8_t(first), buffer, held, outPos_, flushedPos_);
}
