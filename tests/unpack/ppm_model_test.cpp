#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "unpack/ppm_model.h"

namespace {

class Bytes : public PpmByteSource {
 public:
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  uint8_t readByte() override { return pos_ < data_.size() ? data_[pos_++] : (pos_++, 0); }
  size_t pos_ = 0;

 private:
  std::vector<uint8_t> data_;
};

void appendBigEndian(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// A fresh model codes its first symbols in the root context: 256 symbols of frequency 1,
// frequency sum 257; a found symbol gains 4 and moves ahead of a weaker predecessor.
TEST(PpmModel, FirstSymbolsOfAFreshModelFromHandBuiltCode) {
  const uint32_t r1 = 0xFFFFFFFFu / 257;  // range for the first symbol
  const uint32_t r2 = r1 / 261;           // after 'A': sum 257 + 4; no byte is shifted in
  // 'A' covers [65, 66) of 257. 'B' then covers [70, 71) of 261: 64 states below '@' count 1 each,
  // then 'A' (now 5, swapped ahead of '@'), then '@' (1).
  std::vector<uint8_t> s = {0xA5, 0x00};  // reset, order 6, 1 MiB
  appendBigEndian(s, 65 * r1 + 70 * r2);
  Bytes src(s);
  PpmModel model;
  int escape = 2;
  ASSERT_TRUE(model.startBlock(src, escape));
  EXPECT_EQ(src.pos_, 6u);
  EXPECT_EQ(model.decodeSymbol(), 'A');  // a non-first state right after the restart
  EXPECT_EQ(model.decodeSymbol(), 'B');
  EXPECT_EQ(escape, 2);
}

TEST(PpmModel, CountBeyondTheFrequencySumFails) {
  // 0xFFFFFFFF / (0xFFFFFFFF / 257) is exactly 257: no symbol and no escape there.
  Bytes src({0xA5, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  PpmModel model;
  int escape = 2;
  ASSERT_TRUE(model.startBlock(src, escape));
  EXPECT_EQ(model.decodeSymbol(), -1);
}

TEST(PpmModel, EscapeFromTheRootFails) {
  // Count 256 of 257 is the root's escape; the root has no suffix to go to.
  const uint32_t r1 = 0xFFFFFFFFu / 257;
  std::vector<uint8_t> s = {0xA5, 0x00};
  appendBigEndian(s, 256 * r1);
  Bytes src(s);
  PpmModel model;
  int escape = 2;
  ASSERT_TRUE(model.startBlock(src, escape));
  EXPECT_EQ(model.decodeSymbol(), -1);
}

TEST(PpmModel, BlockHeaders) {
  PpmModel model;
  int escape = 2;
  {
    Bytes src({0x80, 0, 0, 0, 0});  // continue without any model
    EXPECT_FALSE(model.startBlock(src, escape));
    EXPECT_EQ(model.decodeSymbol(), -1);
  }
  {
    Bytes src({0xA5, 0x00, 0, 0, 0, 0});
    ASSERT_TRUE(model.startBlock(src, escape));
    EXPECT_EQ(model.restartCount(), 1);
  }
  {
    Bytes src({0xC0, 0x41, 0, 0, 0, 0});  // new escape byte, same model
    ASSERT_TRUE(model.startBlock(src, escape));
    EXPECT_EQ(escape, 0x41);
    EXPECT_EQ(src.pos_, 6u);
    EXPECT_EQ(model.restartCount(), 1);
    EXPECT_EQ(model.decodeSymbol(), 0);  // count 0: the root's first state
  }
  {
    Bytes src({0xA0, 0x05, 0, 0, 0, 0});  // order 1: the heap goes and the block fails
    EXPECT_FALSE(model.startBlock(src, escape));
    EXPECT_EQ(model.decodeSymbol(), -1);
  }
  {
    Bytes src({0x80, 0, 0, 0, 0});  // nothing left to continue
    EXPECT_FALSE(model.startBlock(src, escape));
  }
  {
    Bytes src({0xE5, 0x00, 0x07, 0, 0, 0, 0});  // reset and escape byte together
    ASSERT_TRUE(model.startBlock(src, escape));
    EXPECT_EQ(escape, 7);
    EXPECT_EQ(src.pos_, 7u);
  }
}

}  // namespace
