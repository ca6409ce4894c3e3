/*
 * Checks the bit reader the decoder pulls codes from. Bits come most significant first across byte
 * boundaries, and variable-length numbers must decode at every bit offset. Refilling from an
 * UnpackIo moves unread bytes to the front only once the position passes 0x4000. A refill reports
 * false only on a stream error or a position past the data.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bit_writer.h"
#include "unpack/bit_reader.h"

namespace {

// Sixteen zero bytes of slack keep 16-bit peeks near the end of the written bytes inside the
// vector.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() + 16, 0);
  return bytes;
}

TEST(BitReader, ReadsMostSignificantBitFirstAcrossBytes) {
  std::vector<uint8_t> data = padded({0xA5, 0x3C, 0xF0, 0x0F});
  BitReader in;
  in.buf = data.data();
  EXPECT_EQ(in.peek16(), 0xA53Cu);
  EXPECT_EQ(in.getBits(3), 0x5u);  // 101
  EXPECT_EQ(in.peek16(), 0x29E7u);  // 0 0101 0011 1100 111
  in.skip(13);
  EXPECT_EQ(in.pos, 2);
  EXPECT_EQ(in.bit, 0u);
  EXPECT_EQ(in.getBits(4), 0xFu);
  in.alignToByte();
  EXPECT_EQ(in.pos, 3);
  // Only four bytes were written, so the low byte comes from the zero padding.
  EXPECT_EQ(in.getBits(16), 0x0F00u);
  in.alignToByte();  // already aligned: nothing moves
  EXPECT_EQ(in.pos, 5);
}

TEST(BitReader, ReadNumberForms) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> fields;  // bits as written
    uint32_t value;
    uint32_t consumed;
  } cases[] = {
      {"4-bit", {{0, 2}, {9, 4}}, 9, 6},
      {"8-bit", {{1, 2}, {0xAB, 8}}, 0xAB, 10},
      {"8-bit with zero top nibble is the negative form", {{1, 2}, {0, 4}, {0x7E, 8}}, 0xFFFFFF7E, 14},
      {"16-bit", {{2, 2}, {0x1234, 16}}, 0x1234, 18},
      {"32-bit", {{3, 2}, {0xDEAD, 16}, {0xBEEF, 16}}, 0xDEADBEEF, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t lead = 0; lead < 8; lead++) {  // at every bit offset
      BitWriter w;
      w.put(0, int(lead));
      for (auto& f : c.fields) w.put(f.first, f.second);
      // A 0x5555 pattern after the number makes any extra bits read show up in the value or the
      // consumed count.
      w.put(0x5555, 16);
      std::vector<uint8_t> data = padded(w.bytes());
      BitReader in;
      in.buf = data.data();
      in.skip(lead);
      EXPECT_EQ(readNumber(in), c.value);
      // pos * 8 + bit is the absolute bit position. For example, lead 3 with the 14-bit negative
      // form must end at bit 17.
      EXPECT_EQ(uint32_t(in.pos) * 8 + in.bit, lead + c.consumed);
    }
  }
}

class RefillTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBitBufferSize + kBitBufferSlack, 0);
  BitReader in;
  MemoryIo io;
  void SetUp() override {
    in.buf = buffer.data();
    std::vector<uint8_t> packed(100000);
    for (size_t i = 0; i < packed.size(); i++) packed[i] = uint8_t(i * 7 + i / 256);
    io.setInput(packed);
  }
};

TEST_F(RefillTest, CompactsOnlyPastHalfTheBuffer) {
  ASSERT_TRUE(refillBitReader(in, io));
  EXPECT_EQ(in.readTop, kBitBufferSize);
  // The border lies 30 bytes before the end of the data read; the 48-byte case below gives 18 the
  // same way.
  EXPECT_EQ(in.readBorder, kBitBufferSize - 30);

  in.pos = 0x4000;  // not moved; the buffer is full so nothing more is read
  ASSERT_TRUE(refillBitReader(in, io));
  EXPECT_EQ(in.pos, 0x4000);
  EXPECT_EQ(in.readTop, kBitBufferSize);

  in.pos = 0x4001;  // moved to the front, then topped up
  uint8_t next = buffer[0x4001];
  ASSERT_TRUE(refillBitReader(in, io));
  // Keeping 0x3FFF bytes from 0x4001 means kBitBufferSize is 0x8000 here, and the rest is refilled
  // in 16-byte multiples.
  EXPECT_EQ(in.pos, 0);
  EXPECT_EQ(buffer[0], next);
  // 0x3FFF bytes kept, and a read of the free 0x4001 bytes rounded down to 16.
  EXPECT_EQ(in.readTop, 0x3FFF + 0x4000);
  EXPECT_EQ(buffer[in.readTop - 1], io.input[io.readPosition - 1]);
}

TEST_F(RefillTest, EndOfDataIsNoFailureButRunningPastItIs) {
  io.setInput(std::vector<uint8_t>(48, 0x11));
  ASSERT_TRUE(refillBitReader(in, io));
  EXPECT_EQ(in.readTop, 48);
  ASSERT_TRUE(refillBitReader(in, io));  // adds nothing, still fine
  EXPECT_EQ(in.readTop, 48);
  EXPECT_EQ(in.readBorder, 18);
  in.pos = 49;
  // Position 49 is past the 48 bytes that exist, so this fails although the stream reported no
  // error.
  EXPECT_FALSE(refillBitReader(in, io));
}

TEST_F(RefillTest, StreamErrorFails) {
  io.failNext = true;
  EXPECT_FALSE(refillBitReader(in, io));
}

}  // namespace
