#include <gtest/gtest.h>

#include <vector>

#include "bit_writer.h"
#include "unpack/filter_records.h"
#include "unpack/lz_decoder.h"

namespace {

constexpr uint32_t kWindow = 0x400000;

// Tiny programs for the filter machine (first byte: XOR of the others).
// INC byte [0]: the first byte of the block goes up by one.
const std::vector<uint8_t> kIncFirstByte = {0xF5, 0x35, 0xC0};
// MOV [0], R6; RET; NOP: the block starts with its offset in the file.
std::vector<uint8_t> storeFileOffsetProgram() {
  BitWriter w;
  w.put(0, 1);                      // no static data
  w.put(0, 4);                      // MOV
  w.put(0, 1);                      // 32-bit operands
  w.put(0x7, 4);                    // memory at a base address
  w.putNumber(0);                   // base 0
  w.put(0xE, 4);                    // register R6
  w.put(22 + 24, 6);                // RET
  w.put(39 + 24, 6);                // NOP (ends on a byte boundary)
  std::vector<uint8_t> code = {0};
  for (uint8_t b : w.bytes()) {
    code.push_back(b);
    code[0] ^= b;
  }
  return code;
}

struct Record {
  uint8_t first;
  uint32_t number;             // written when first & 0x80
  uint32_t start;
  uint32_t length;             // written when first & 0x20
  std::vector<uint8_t> code;   // written when not empty
  int64_t codeSizeField;       // overrides the code size written
  std::vector<uint8_t> data;   // written when first & 0x08
  size_t cut;                  // bytes dropped from the end

  Record(uint8_t first_, uint32_t number_, uint32_t start_, uint32_t length_ = 0,
         std::vector<uint8_t> code_ = {}, int64_t codeSizeField_ = -1, std::vector<uint8_t> data_ = {},
         size_t cut_ = 0)
      : first(first_), number(number_), start(start_), length(length_), code(std::move(code_)),
        codeSizeField(codeSizeField_), data(std::move(data_)), cut(cut_) {}

  std::vector<uint8_t> bytes() const {
    BitWriter w;
    if (first & 0x80) w.putNumber(number);
    w.putNumber(start);
    if (first & 0x20) w.putNumber(length);
    if (!code.empty() || codeSizeField >= 0) {
      w.putNumber(codeSizeField >= 0 ? uint32_t(codeSizeField) : uint32_t(code.size()));
      for (uint8_t b : code) w.putByte(b);
    }
    if (first & 0x08) {
      w.putNumber(uint32_t(data.size()));
      for (uint8_t b : data) w.putByte(b);
    }
    std::vector<uint8_t> out = w.bytes();
    out.resize(out.size() - std::min(cut, out.size()));
    return out;
  }
};

class FilterSetTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindow);
  FilterSet filters;
  MemoryIo io;
  LzOutput out;

  void SetUp() override {
    for (uint32_t i = 0; i < kWindow; i++) window[i] = uint8_t(i * 7 + (i >> 8));
    out.io = &io;
    out.destSize = ~0ull;
  }
  bool add(const Record& r, uint32_t outPos = 0, uint32_t flushedPos = 0) {
    std::vector<uint8_t> bytes = r.bytes();
    return filters.addRecord(r.first, bytes.data(), uint32_t(bytes.size()), outPos, flushedPos);
  }
  std::vector<uint8_t> windowBytes(uint32_t from, uint32_t count) const {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < count; i++) v.push_back(window[(from + i) & (kWindow - 1)]);
    return v;
  }
};

TEST_F(FilterSetTest, FilterNumbersDefineReuseAndReset) {
  const uint8_t kNumbered = 0x80 | 0x20;
  struct Step {
    const char* name;
    Record record;
    bool ok;
  } steps[] = {
      {"number past the table size fails", {kNumbered, 2, 0, 10, kIncFirstByte}, false},
      {"number equal to the table size defines filter 0", {kNumbered, 1, 0, 10, kIncFirstByte}, true},
      {"and filter 1", {kNumbered, 2, 0, 10, kIncFirstByte}, true},
      {"filter 1 is reused without code", {kNumbered, 2, 0, 10}, true},
      {"filter 3 is past the table size", {kNumbered, 4, 0, 10, kIncFirstByte}, false},
      {"number 0 empties the table and defines filter 0", {kNumbered, 0, 0, 10, kIncFirstByte}, true},
      {"filter 1 is new again, and its code is missing", {kNumbered, 2, 0, 10}, false},
      {"code size 0 fails", {kNumbered, 2, 0, 10, {}, 0}, false},
      {"code size 0x10000 fails", {kNumbered, 2, 0, 10, {}, 0x10000}, false},
      {"code past the record's bytes fails", {kNumbered, 2, 0, 10, kIncFirstByte, -1, {}, 1}, false},
      {"global data past the record's bytes fails",
       {kNumbered | 0x08, 1, 0, 10, {}, -1, {1, 2, 3, 4}, 2}, false},
      {"global data of 0x10000 bytes fails",
       {kNumbered | 0x08, 1, 0, 10, {}, -1, std::vector<uint8_t>(0x10000)}, false},
      {"a field past the record's bytes fails", {kNumbered, 1, 0x12345, 10, {}, -1, {}, 3}, false},
      {"filter 0 still works after the failures", {kNumbered, 1, 0, 10}, true},
  };
  for (const Step& s : steps) EXPECT_EQ(add(s.record), s.ok) << s.name;
}

TEST_F(FilterSetTest, BrokenRecordLeavesNothingPending) {
  Record broken{0x80 | 0x20, 1, 0, 10, kIncFirstByte, -1, {}, 1};
  ASSERT_FALSE(add(broken));
  EXPECT_EQ(filters.applyPending(window.data(), 0, 100, out), 100u);
  EXPECT_EQ(io.output, windowBytes(0, 100));
}

TEST_F(FilterSetTest, ReuseWithoutLengthWaitsForTheWholeRange) {
  ASSERT_TRUE(add({0x80 | 0x20, 1, 0, 100, kIncFirstByte}, 0, 0));
  EXPECT_EQ(filters.applyPending(window.data(), 0, 300, out), 300u);
  std::vector<uint8_t> expected = windowBytes(0, 300);
  expected[0]++;
  EXPECT_EQ(io.output, expected);

  // Filter 0 again, no length given: the 100 bytes of its last use, from 350 on.
  ASSERT_TRUE(add({0x00, 0, 50}, 300, 300));
  // Not decoded far enough: the flush stops just before the range.
  EXPECT_EQ(filters.applyPending(window.data(), 300, 449, out), 350u);
  EXPECT_EQ(io.output.size(), 350u);
  EXPECT_EQ(filters.applyPending(window.data(), 350, 460, out), 460u);
  std::vector<uint8_t> tail = windowBytes(300, 160);
  tail[50]++;
  EXPECT_EQ(std::vector<uint8_t>(io.output.begin() + 300, io.output.end()), tail);
}

TEST_F(FilterSetTest, InstancesOnOneRangeChainWhenTheLengthsMatch) {
  ASSERT_TRUE(add({0x80 | 0x20, 1, 4, 10, kIncFirstByte}));
  ASSERT_TRUE(add({0x80 | 0x20, 1, 4, 10}));  // runs on the first one's result
  ASSERT_TRUE(add({0x80 | 0x20, 1, 4, 5}));   // another length: not part of the chain
  EXPECT_EQ(filters.applyPending(window.data(), 0, 20, out), 20u);
  std::vector<uint8_t> expected = windowBytes(0, 20);
  expected[4] += 2;
  EXPECT_EQ(io.output, expected);
  // The third lies behind the flushed data now and waits for the window to come round.
  EXPECT_EQ(filters.applyPending(window.data(), 20, 40, out), 40u);
  expected = windowBytes(0, 40);
  expected[4] += 2;
  EXPECT_EQ(io.output, expected);
}

TEST_F(FilterSetTest, RangeAcrossTheWindowEndIsCopiedInTwoParts) {
  uint32_t outPos = kWindow - 6;
  ASSERT_TRUE(add({0x80 | 0x20, 1, 2, 12, kIncFirstByte}, outPos, outPos));
  EXPECT_EQ(filters.applyPending(window.data(), outPos, 20, out), 20u);
  std::vector<uint8_t> expected = windowBytes(outPos, 26);
  expected[2]++;
  EXPECT_EQ(io.output, expected);
}

TEST_F(FilterSetTest, FilterOutputCountsButStopsAtTheFileSize) {
  out.destSize = 30;
  ASSERT_TRUE(add({0x80 | 0x20, 1, 20, 50, kIncFirstByte}));
  EXPECT_EQ(filters.applyPending(window.data(), 0, 100, out), 100u);
  EXPECT_EQ(out.writtenSize, 100u);
  std::vector<uint8_t> expected = windowBytes(0, 30);
  expected[20]++;
  EXPECT_EQ(io.output, expected);
}

// Through the decoder: a record in the bit stream, and R6 as the block's offset in the file.
TEST(FilterRecordStream, RecordInTheLzStreamFiltersItsRange) {
  LzStreamWriter w;
  w.tables();
  Record r{0x80 | 0x20, 1, 1000, 8, storeFileOffsetProgram()};
  w.filterRecord(r.first, r.bytes());
  for (int i = 0; i < 1500; i++) w.literal(uint8_t(i % 251));
  w.endFile(false);
  MemoryIo io(w.finish());
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(w.expected.size());
  decoder.decodeFile(29, false);
  std::vector<uint8_t> expected = w.expected;
  expected[1000] = 1000 & 0xFF;
  expected[1001] = 1000 >> 8;
  expected[1002] = expected[1003] = 0;
  EXPECT_EQ(io.output, expected);
}

}  // namespace
