#pragma once
#include <cstdint>
#include <cstring>

// The PPMd model's heap: one block addressed by 32-bit offsets from its start, so a 32-bit and a
// 64-bit build lay the model out byte for byte alike (also when it runs out of memory).
//
// Layout: the text area grows upward from offset 0 (`pText`); the units area starts at
// `unitsStart`. State arrays are cut upward from `loUnit`, contexts downward from `hiUnit`.
// Freed blocks go to 38 free lists by size; a free block holds the offset of the next one at +4.
// While free blocks are merged, each carries a stamp 0xFFFF at +0 and its unit count at +2:
// no used block can start with 0xFFFF (a context starts with its symbol count, at most 256; a
// state array with a symbol and a frequency below 255).
//
// Offset 0 doubles as "none": no context or state can sit there, and a text position stored as
// a successor is always at least 1.
class PpmAllocator {
 public:
  static const uint32_t kUnitSize = 12;
  static const int kListCount = 38;
  // Bytes kept after `heapEnd`: a unit, plus room for a full 256-state array and a vector read
  // past its end, so that any context or state array whose offset passed the range check is
  // read inside the block.
  static const uint32_t kTail = kUnitSize + 256 * 6 + 64;

  PpmAllocator();
  ~PpmAllocator();
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;

  // Makes a heap for `megabytes` MiB (reuses the current one when the size is the same); false
  // when there is no memory for it (no heap then).
  bool start(uint32_t megabytes);
  void stop();
  bool allocated() const { return heap != nullptr; }
  // Empties the free lists and lays out the areas again.
  void reset();

  uint32_t allocContext() {
    if (hiUnit != loUnit) return hiUnit -= kUnitSize;
    if (freeList[0]) return removeNode(0);
    return allocUnitsRare(0);
  }
  uint32_t allocUnits(uint32_t units) {
    int indx = units2Indx[units - 1];
    if (freeList[indx]) return removeNode(indx);
    uint32_t block = loUnit;
    uint32_t bytes = indx2Units[indx] * kUnitSize;
    if (hiUnit - loUnit >= bytes) {
      loUnit += bytes;
      return block;
    }
    return allocUnitsRare(indx);
  }
  // Grows a block of `oldUnits` by one unit; 0 when there is no memory.
  uint32_t expandUnits(uint32_t block, uint32_t oldUnits);
  uint32_t shrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void freeUnits(uint32_t block, uint32_t units) { insertNode(block, units2Indx[units - 1]); }

  uint8_t* heap = nullptr;
  uint32_t size = 0;       // requested size in bytes
  uint32_t heapEnd = 0;    // size rounded down to whole units
  uint32_t allocSize = 0;  // bytes held, heapEnd + kTail
  uint32_t pText = 0, unitsStart = 0, loUnit = 0, hiUnit = 0;
  // heapEnd - unitsStart: every context and state array starts in [unitsStart, heapEnd).
  uint32_t unitsSpan = 0;
  uint32_t glueCount = 0;
  uint32_t freeList[kListCount];
  // Bit i set while freeList[i] holds a block: the search for a larger free block is one scan
  // of this word, not of up to 37 list heads.
  uint64_t nonEmpty = 0;
  uint8_t indx2Units[kListCount];
  uint8_t units2Indx[128];

 private:
  uint32_t rd32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, heap + at, 4);
    return v;
  }
  void wr32(uint32_t at, uint32_t v) { std::memcpy(heap + at, &v, 4); }
  uint16_t rd16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, heap + at, 2);
    return v;
  }
  void wr16(uint32_t at, uint16_t v) { std::memcpy(heap + at, &v, 2); }

  void insertNode(uint32_t block, int indx) {
    wr32(block + 4, freeList[indx]);
    freeList[indx] = block;
    nonEmpty |= uint64_t(1) << indx;
  }
  uint32_t removeNode(int indx) {
    uint32_t block = freeList[indx];
    uint32_t next = rd32(block + 4);
    freeList[indx] = next;
    if (!next) nonEmpty &= ~(uint64_t(1) << indx);
    return block;
  }
  void splitBlock(uint32_t block, int oldIndx, int newIndx);
  void glueFreeBlocks();
  uint32_t allocUnitsRare(int indx);
};
