#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace {

// The model heap's block: every byte usable up to the end, and where large pages exist, a block
// of at least one large page starts on a boundary (else its ends would stay on small pages).
TEST(LargeBlock, UsableToTheEndAndAlignedWhereLargePagesExist) {
  const size_t large = size_t(2) << 20;
  for (size_t size : {size_t(4096), large + 1612, 8 * large + 1612}) {
    auto* block = static_cast<uint8_t*>(tryAllocateLarge(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[size - 1], 0xA5);
#if defined(__linux__)
    if (size >= large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % large, 0u) << size;
    }
#endif
    freeLarge(block, size);
  }
}

}  // namespace
