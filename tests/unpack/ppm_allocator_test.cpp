#include <gtest/gtest.h>

#include <cstring>

#include "unpack/ppm_allocator.h"

namespace {

// A block in use starts like a context: a small symbol count, never the free stamp.
void markUsed(PpmAllocator& a, uint32_t block) {
  uint16_t one = 1;
  std::memcpy(a.heap + block, &one, 2);
}

// Leaves exactly `gapUnits` units between loUnit and hiUnit, used up by contexts from the top.
void fillGap(PpmAllocator& a, uint32_t gapUnits) {
  while (a.hiUnit - a.loUnit > gapUnits * PpmAllocator::kUnitSize) markUsed(a, a.allocContext());
}

class PpmAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.start(1);
    a.reset();
  }
  PpmAllocator a;
};

TEST_F(PpmAllocatorTest, ListSizes) {
  const uint8_t expected[] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32};
  for (size_t i = 0; i < sizeof(expected); i++) EXPECT_EQ(a.indx2Units[i], expected[i]) << i;
  EXPECT_EQ(a.indx2Units[PpmAllocator::kListCount - 1], 128);
  EXPECT_EQ(a.units2Indx[4], 4);   // 5 units come from the 6-unit list
  EXPECT_EQ(a.units2Indx[127], 37);
  // 1 MiB: units area 7/8 of it in whole units, text below.
  EXPECT_EQ(a.unitsStart, 1048576u - 12u * (1048576u / 8 / 12 * 7));
  EXPECT_EQ(a.hiUnit, 1048576u);
}

TEST_F(PpmAllocatorTest, NeighbouringFreeBlocksAreMergedBeforeTakingTextMemory) {
  uint32_t first = a.allocUnits(2), second = a.allocUnits(2), third = a.allocUnits(2);
  ASSERT_EQ(second, first + 24);
  markUsed(a, third);
  fillGap(a, 0);
  a.freeUnits(first, 2);
  a.freeUnits(second, 2);
  uint32_t unitsStart = a.unitsStart;
  // No 4-unit block anywhere until the two 2-unit blocks are joined.
  EXPECT_EQ(a.allocUnits(4), first);
  EXPECT_EQ(a.unitsStart, unitsStart);
  EXPECT_EQ(a.glueCount, 255u);
}

TEST_F(PpmAllocatorTest, MergedBlockOfNoListSizeIsSplitIntoListSizes) {
  uint32_t blocks[5];
  for (uint32_t& b : blocks) b = a.allocUnits(1);
  markUsed(a, a.allocUnits(1));
  fillGap(a, 0);
  for (uint32_t b : blocks) a.freeUnits(b, 1);
  // Five units: a 4-unit block at the start and a 1-unit tail.
  EXPECT_EQ(a.allocUnits(4), blocks[0]);
  EXPECT_EQ(a.allocContext(), blocks[4]);
}

TEST_F(PpmAllocatorTest, UnusedGapAfterLoUnitIsNeverMerged) {
  uint32_t below = a.allocUnits(1);
  fillGap(a, 1);
  ASSERT_EQ(a.loUnit, below + 12);
  a.freeUnits(below, 1);
  // Leftover bytes in the gap that look like a free 3-unit block.
  const uint16_t stale[2] = {0xFFFF, 3};
  std::memcpy(a.heap + a.loUnit, stale, 4);
  uint32_t unitsStart = a.unitsStart;
  // Two units: not in the gap (one unit), not in any list, so they come from the text side.
  EXPECT_EQ(a.allocUnits(2), unitsStart - 24);
  EXPECT_EQ(a.unitsStart, unitsStart - 24);
  EXPECT_EQ(a.allocContext(), a.hiUnit);  // the gap is still there
  EXPECT_EQ(a.allocContext(), below);     // and the freed unit was left alone
}

TEST_F(PpmAllocatorTest, TextMemoryIsTakenOnlyWhileItStaysAboveTheText) {
  fillGap(a, 0);
  a.pText = a.unitsStart - 24;  // text reaches two units below the units area
  EXPECT_EQ(a.allocUnits(1), a.pText + 12);
  EXPECT_EQ(a.allocUnits(1), 0u);
}

}  // namespace
