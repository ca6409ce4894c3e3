#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The encoder's own PPMd (variant H) model and carry-less range encoder. It keeps its statistics
// exactly as the decoder must rebuild them: the same 12-byte units addressed by 32-bit offsets,
// the same free lists and merge rules, so both sides restart at the same symbol when memory
// runs out.
class PpmEncoderModel {
 public:
  explicit PpmEncoderModel(std::vector<uint8_t>& out);
  ~PpmEncoderModel();
  PpmEncoderModel(const PpmEncoderModel&) = delete;
  PpmEncoderModel& operator=(const PpmEncoderModel&) = delete;

  bool hasModel() const { return minContext_ != 0; }
  // New heap (reused when the size is the same) and a fresh model.
  void reset(int order, int megabytes);
  void startCoder() {
    low_ = 0;
    range_ = 0xFFFFFFFF;
  }
  void encodeSymbol(uint8_t symbol);
  void flushCoder() {
    for (int i = 0; i < 4; i++) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
    emitted_ += 4;
  }
  // Bits the coder has produced so far, with the fraction still held in the range: the cost of
  // a run of symbols is the difference of two readings.
  double bitsSoFar() const { return 8.0 * double(emitted_) + 32.0 - std::log2(double(range_)); }
  int restarts = 0;

 private:
  static const uint32_t kUnit = 12;
  static const int kLists = 38;

  // Heap access.
  uint16_t get16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, heap_.data() + at, 2);
    return v;
  }
  uint32_t get32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, heap_.data() + at, 4);
    return v;
  }
  void put16(uint32_t at, unsigned v) {
    uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(heap_.data() + at, &x, 2);
  }
  void put32(uint32_t at, uint32_t v) { std::memcpy(heap_.data() + at, &v, 4); }
  uint8_t& byteAt(uint32_t at) { return heap_[at]; }

  // Sub-allocator.
  void resetHeap();
  void pushFree(uint32_t block, int list) {
    put32(block + 4, freeHead_[list]);
    freeHead_[list] = block;
  }
  uint32_t popFree(int list) {
    uint32_t block = freeHead_[list];
    freeHead_[list] = get32(block + 4);
    return block;
  }
  uint32_t newContext();
  uint32_t newUnits(uint32_t units);
  uint32_t newUnitsRare(int list);
  uint32_t growUnits(uint32_t block, uint32_t oldUnits);
  uint32_t shrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void splitBlock(uint32_t block, int oldList, int newList);
  void mergeFreeBlocks();

  // Model.
  void restart();
  void rescale();
  uint32_t buildSuccessors(bool skip, uint32_t p1);
  void update();
  void bumpFirstFound(uint32_t p);
  void bumpMaskedFound(uint32_t p);
  void encodeInFirst(uint32_t mc, uint8_t symbol);
  void encodeInBinary(uint32_t mc, uint8_t symbol);
  void encodeInMasked(uint32_t mc, uint8_t symbol);

  // Range encoder.
  void code(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    range_ /= scale;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void codeBinary(uint32_t lowCount, uint32_t highCount) {
    range_ >>= 14;
    low_ += lowCount * range_;
    range_ *= highCount - lowCount;
  }
  void shiftOut() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= (1u << 24)) {
        if (range_ >= (1u << 15)) break;
        range_ = (0u - low_) & ((1u << 15) - 1);
      }
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      emitted_++;
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
  };
  unsigned seeMean(See& s);
  void seeUpdate(See& s);

  std::vector<uint8_t>& out_;
  uint32_t low_ = 0, range_ = 0xFFFFFFFF;
  uint64_t emitted_ = 0;

  std::vector<uint8_t> heap_;
  uint32_t heapBytes_ = 0, heapEnd_ = 0;
  uint32_t text_ = 0, unitsStart_ = 0, loUnit_ = 0, hiUnit_ = 0, glueCount_ = 0;
  uint32_t freeHead_[kLists];
  uint8_t listUnits_[kLists];
  uint8_t unitsList_[128];

  uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
  int maxOrder_ = 0, orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, initRL_ = 0, runLength_ = 0;
  unsigned numMasked_ = 0;
  uint8_t escCount_ = 1, hiBitsFlag_ = 0;
  uint8_t charMask_[256];
  uint16_t binSumm_[128][64];
  See see_[25][16];
  See dummySee_;
  uint8_t ns2BSIndx_[256], ns2Indx_[256], hb2Flag_[256];
};
