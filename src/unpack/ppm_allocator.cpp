/*
 * Hands out and takes back the PPMd model's memory as offsets into one heap, in blocks of 12-byte
 * units rounded up to one of 38 list sizes. Free blocks sit in singly linked lists, one per size.
 * allocUnits and allocContext take blocks from those lists or carve fresh space. allocUnitsRare is
 * the slow path: it merges neighbouring free blocks, splits a larger block, or takes room from
 * below the units area. reset lays the areas out and must run after a successful start before any
 * allocation.
 */
#include "unpack/ppm_allocator.h"

#include "platform/memory.h"

namespace {
// Marks a block as free while glueFreeBlocks merges; no block in use can start with it.
const uint16_t kFreeStamp = 0xFFFF;
}

PpmAllocator::PpmAllocator() {
  // List sizes grow by 1, 2, 3 and then 4 units: 1..4, 6..12, 15..24, 28..128.
  int units = 1;
  for (int i = 0; i < kListCount; i++) {
    indx2Units[i] = static_cast<uint8_t>(units);
    units += i < 3 ? 1 : i < 7 ? 2 : i < 11 ? 3 : 4;
  }
  for (int n = 1, i = 0; n <= 128; n++) {
    // Each size maps to the smallest list whose blocks hold it: 5 units map to index 4, which
    // holds 6.
    if (indx2Units[i] < n) i++;
    units2Indx[n - 1] = static_cast<uint8_t>(i);
  }
  std::memset(freeList, 0, sizeof(freeList));
}

PpmAllocator::~PpmAllocator() { stop(); }

bool PpmAllocator::start(uint32_t megabytes) {
  uint32_t bytes = megabytes << 20;
  // The same size keeps the heap as it is; laying it out again is left to reset.
  if (heap && size == bytes) return true;
  stop();
  size = bytes;
  heapEnd = bytes / kUnitSize * kUnitSize;
  allocSize = heapEnd + kTail;
  heap = static_cast<uint8_t*>(tryAllocateLarge(allocSize));
  if (!heap) size = heapEnd = allocSize = 0;
  return heap != nullptr;
}

void PpmAllocator::stop() {
  if (heap) freeLarge(heap, allocSize);
  heap = nullptr;
  size = heapEnd = allocSize = 0;
  pText = unitsStart = loUnit = hiUnit = unitsSpan = 0;
}

void PpmAllocator::reset() {
  std::memset(freeList, 0, sizeof(freeList));
  nonEmpty = 0;
  // The units area gets seven eighths of the size in whole units, and the text area below it gets
  // the rest.
  uint32_t size2 = kUnitSize * (size / 8 / kUnitSize * 7);
  pText = 0;
  loUnit = unitsStart = size - size2;
  hiUnit = loUnit + size2 / kUnitSize * kUnitSize;
  unitsSpan = heapEnd - unitsStart;
  // Zero makes the next rare allocation merge free blocks first.
  glueCount = 0;
  // The bytes past the units area are never a block; a merge that looks there must not see
  // a stamp left over from earlier memory.
  std::memset(heap + heapEnd, 0, allocSize - heapEnd);
}

void PpmAllocator::splitBlock(uint32_t block, int oldIndx, int newIndx) {
  uint32_t diff = indx2Units[oldIndx] - indx2Units[newIndx];
  uint32_t p = block + indx2Units[newIndx] * kUnitSize;
  // The surplus goes back as at most two list-sized pieces: cutting 1 unit from a 12-unit block
  // leaves 11, returned as 10 and then 1.
  int i = units2Indx[diff - 1];
  if (indx2Units[i] != diff) {
    --i;
    insertNode(p, i);
    p += indx2Units[i] * kUnitSize;
    diff -= indx2Units[i];
  }
  insertNode(p, units2Indx[diff - 1]);
}

// Joins free blocks that lie next to each other in memory, then hands them back to the lists.
// The merge list is doubly linked through +4 (next) and +8 (previous); 0 is its head node.
void PpmAllocator::glueFreeBlocks() {
  // A zero at loUnit stops a merge that runs from the last state array into the unused gap before
  // hiUnit.
  if (loUnit != hiUnit) wr16(loUnit, 0);
  // Only the head's forward link is kept: the walk never goes backward from it.
  uint32_t headNext = 0;
  auto nextOf = [&](uint32_t p) { return p ? rd32(p + 4) : headNext; };
  auto setNext = [&](uint32_t p, uint32_t v) {
    if (p) wr32(p + 4, v); else headNext = v;
  };
  auto setPrev = [&](uint32_t p, uint32_t v) {
    if (p) wr32(p + 8, v);
  };
  auto unlink = [&](uint32_t p) {
    uint32_t n = rd32(p + 4), pr = rd32(p + 8);
    setNext(pr, n);
    setPrev(n, pr);
  };
  for (int i = 0; i < kListCount; i++) {
    while (freeList[i]) {
      uint32_t p = removeNode(i);
      // Insert right after the head.
      uint32_t n = headNext;
      wr32(p + 8, 0);
      wr32(p + 4, n);
      setPrev(n, p);
      headNext = p;
      wr16(p, kFreeStamp);
      wr16(p + 2, indx2Units[i]);
    }
  }
  for (uint32_t p = headNext; p; p = nextOf(p)) {
    for (;;) {
      uint32_t p1 = p + rd16(p + 2) * kUnitSize;
      // A merge stops at a block without the stamp, or when the sum would no longer fit the 16-bit
      // count.
      if (rd16(p1) != kFreeStamp || uint32_t(rd16(p + 2)) + rd16(p1 + 2) >= 0x10000) break;
      unlink(p1);
      wr16(p + 2, static_cast<uint16_t>(rd16(p + 2) + rd16(p1 + 2)));
    }
  }
  while (headNext) {
    uint32_t p = headNext;
    unlink(p);
    uint32_t units = rd16(p + 2);
    // Merged blocks go back in 128-unit pieces; a remainder that is no list size becomes the next
    // smaller size plus a 1 to 3 unit tail.
    for (; units > 128; units -= 128, p += 128 * kUnitSize) insertNode(p, kListCount - 1);
    int i = units2Indx[units - 1];
    if (indx2Units[i] != units) {
      uint32_t tail = units - indx2Units[--i];
      insertNode(p + (units - tail) * kUnitSize, tail - 1);
    }
    insertNode(p, i);
  }
}

uint32_t PpmAllocator::allocUnitsRare(int indx) {
  if (glueCount == 0) {
    glueCount = 255;
    glueFreeBlocks();
    if (freeList[indx]) return removeNode(indx);
  }
  // The bits above indx stand for the lists of larger blocks; the lowest set bit gives the
  // smallest block that fits, and splitBlock returns its surplus.
  uint64_t larger = nonEmpty >> (indx + 1);
  if (!larger) {
    glueCount--;
    uint32_t bytes = indx2Units[indx] * kUnitSize;
    // Carving lowers unitsStart into the gap above the text, always leaving at least one byte
    // between them, and widens unitsSpan so the new block passes the range check.
    if (unitsStart > pText && unitsStart - pText > bytes) {
      unitsStart -= bytes;
      unitsSpan += bytes;
      return unitsStart;
    }
    return 0;
  }
  int i = indx + 1 + __builtin_ctzll(larger);
  uint32_t block = removeNode(i);
  splitBlock(block, i, indx);
  return block;
}

uint32_t PpmAllocator::expandUnits(uint32_t block, uint32_t oldUnits) {
  int i0 = units2Indx[oldUnits - 1], i1 = units2Indx[oldUnits];
  // When oldUnits and oldUnits+1 share a list, the block already has room for one more unit. If no
  // memory is found, the old block stays allocated.
  if (i0 == i1) return block;
  uint32_t grown = allocUnits(oldUnits + 1);
  if (grown) {
    std::memmove(heap + grown, heap + block, oldUnits * kUnitSize);
    insertNode(block, i0);
  }
  return grown;
}

uint32_t PpmAllocator::shrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int i0 = units2Indx[oldUnits - 1], i1 = units2Indx[newUnits - 1];
  if (i0 == i1) return block;
  // A free block of the smaller list is used first, so the old block goes back whole; otherwise
  // the surplus is split off in place.
  if (freeList[i1]) {
    uint32_t smaller = removeNode(i1);
    std::memmove(heap + smaller, heap + block, newUnits * kUnitSize);
    insertNode(block, i0);
    return smaller;
  }
  splitBlock(block, i0, i1);
  return block;
}
