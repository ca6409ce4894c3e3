#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filter_encoders.h"
#include "unpack/filter_machine.h"
#include "vm_assembler.h"
#include "vm_test_util.h"

using namespace vmasm;

namespace {

constexpr uint32_t kResultLengthAt = kFilterGlobalBase + kGlobalBlockLength;
constexpr uint32_t kResultStartAt = kFilterGlobalBase + kGlobalBlockStart;

TEST(VmStandardFilters, RecognisedByLengthAndCrc) {
  const struct {
    filters::StandardFilter filter;
    int kind;
    size_t length;
  } table[] = {{filters::StandardFilter::E8, VmStdE8, 53},         {filters::StandardFilter::E8E9, VmStdE8E9, 57},
               {filters::StandardFilter::Itanium, VmStdItanium, 120}, {filters::StandardFilter::Delta, VmStdDelta, 29},
               {filters::StandardFilter::Rgb, VmStdRgb, 149},      {filters::StandardFilter::Audio, VmStdAudio, 216},
               {filters::StandardFilter::Upcase, VmStdUpcase, 40}};
  for (const auto& t : table) {
    std::vector<uint8_t> code = filters::standardFilterCode(t.filter);
    ASSERT_EQ(code.size(), t.length);
    VmProgram p;
    EXPECT_TRUE(prepareVmProgram(code.data(), uint32_t(code.size()), p));
    EXPECT_EQ(p.standardFilter, t.kind);
    EXPECT_EQ(p.commands.size(), 2u);

    // One bit off (check byte kept right): an ordinary program.
    code[code.size() - 1] ^= 0x01;
    sealCode(code);
    EXPECT_TRUE(prepareVmProgram(code.data(), uint32_t(code.size()), p));
    EXPECT_EQ(p.standardFilter, VmStdNone);
  }
}

TEST(VmStandardFilters, MatchingCodeRunsTheNativeFilterWhateverItSays) {
  // 53 bytes that would store a marker, given the E8 checksum: the E8 routine runs instead.
  Assembler a;
  a.setStaticData(std::vector<uint8_t>(6, 0));
  a.op(Op::Mov, Abs(0x1000), Imm(0x5A5A5A5A));
  std::vector<uint8_t> code = a.finish(53);
  ASSERT_TRUE(filters::forgeCodeCrc(code, a.staticDataBitOffset(), 48, 0xAD576887u));
  VmRig rig;
  rig.memory[9] = 0xE8;
  rig.setWord(10, 20);
  rig.r[4] = 100;
  ASSERT_TRUE(rig.run(code));
  EXPECT_EQ(rig.program.standardFilter, VmStdE8);
  EXPECT_EQ(rig.word(10), 10u);
  EXPECT_EQ(rig.word(0x1000), 0u);
}

TEST(VmStandardFilters, E8AddressExamples) {
  const struct {
    int32_t stored;
    uint32_t expected;
  } cases[] = {{-5, 0x1000000 - 5}, {-11, uint32_t(-11)}, {20, 10}, {0x1000000, 0x1000000}};
  for (const auto& t : cases) {
    VmRig rig;
    rig.memory[9] = 0xE8;
    rig.setWord(10, uint32_t(t.stored));
    rig.r[4] = 100;
    rig.r[6] = 0;
    runStandardFilter(VmStdE8, rig.memory.data(), rig.r);
    EXPECT_EQ(rig.word(10), t.expected) << t.stored;
  }
  // E8E9 also takes 0xE9, and the file offset in R6 counts.
  VmRig rig;
  rig.memory[0] = 0xE9;
  rig.setWord(1, 2000);
  rig.r[4] = 100;
  rig.r[6] = 99;
  runStandardFilter(VmStdE8, rig.memory.data(), rig.r);
  EXPECT_EQ(rig.word(1), 2000u);
  runStandardFilter(VmStdE8E9, rig.memory.data(), rig.r);
  EXPECT_EQ(rig.word(1), 1900u);
}

// Runs a filter on memory filled with `fill` and returns whether it changed any byte outside
// [allowFrom, allowTo) other than the result-start word.
bool touchesOutside(int kind, uint8_t fill, const uint32_t regs[8], uint32_t allowFrom, uint32_t allowTo) {
  VmRig rig;
  std::fill(rig.memory.begin(), rig.memory.end(), fill);
  for (int i = 0; i < 8; i++) rig.r[i] = regs[i];
  std::vector<uint8_t> before = rig.memory;
  runStandardFilter(kind, rig.memory.data(), rig.r);
  for (uint32_t i = 0; i < rig.memory.size(); i++) {
    if (i >= allowFrom && i < allowTo) continue;
    if (i >= kResultStartAt && i < kResultStartAt + 4) continue;
    if (rig.memory[i] != before[i]) return true;
  }
  return false;
}

TEST(VmStandardFilters, ShortAndHugeBlocksStayInBounds) {
  // Blocks too short for a whole unit change nothing (with unsigned bounds they would run off
  // through all of memory); too large ones are skipped.
  for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 0x3C000u, 0xFFFFFFFFu}) {
    uint32_t regs[8] = {0, 0, 0, 0, size, 0, 0, 0x40000};
    EXPECT_FALSE(touchesOutside(VmStdE8, 0xE8, regs, 0, 0)) << size;
    EXPECT_FALSE(touchesOutside(VmStdE8E9, 0xE9, regs, 0, 0)) << size;
  }
  for (uint32_t size : {0u, 5u, 21u, 0x3C000u, 0xFFFFFFF0u}) {
    uint32_t regs[8] = {0, 0, 0, 0, size, 0, 0x20, 0x40000};
    EXPECT_FALSE(touchesOutside(VmStdItanium, 0x10, regs, 0, 0)) << size;
  }
}

TEST(VmStandardFilters, ItaniumBundle) {
  VmRig rig;
  for (int b = 0; b < 2; b++) {
    rig.memory[16 * b] = 0x10;       // template 16: slot 2 only
    rig.memory[16 * b + 15] = 0x50;  // its opcode bits (124..127) = 5
  }
  rig.r[4] = 22;  // one bundle
  rig.r[6] = 0x20;  // bundle number 2
  runStandardFilter(VmStdItanium, rig.memory.data(), rig.r);
  EXPECT_EQ(rig.memory[12], 0xE0);  // 20-bit field at bit 100: 0 - 2
  EXPECT_EQ(rig.memory[13], 0xFF);
  EXPECT_EQ(rig.memory[14], 0xFF);
  EXPECT_EQ(rig.memory[15], 0x50);
  EXPECT_EQ(rig.memory[16 + 12], 0x00);  // second bundle not reached
}

TEST(VmStandardFilters, HostileChannelsAndWidthsStayInBounds) {
  const uint32_t sizes[] = {0, 1, 2, 3, 7, 100};
  const uint32_t params[] = {0, 1, 2, 3, 4, 99, 100, 101, 0x10000000, 0x7FFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF};
  for (uint32_t size : sizes) {
    for (uint32_t p0 : params) {
      for (uint32_t p1 : {0u, 2u, 0xFFFFFFFFu}) {
        uint32_t regs[8] = {p0, p1, 0, 0, size, 0, 0, 0x40000};
        EXPECT_FALSE(touchesOutside(VmStdRgb, 0x33, regs, size, 2 * size)) << size << " " << p0 << " " << p1;
      }
      uint32_t regs[8] = {p0, 0, 0, 0, size, 0, 0, 0x40000};
      EXPECT_FALSE(touchesOutside(VmStdDelta, 0x33, regs, size, 2 * size)) << size << " " << p0;
      EXPECT_FALSE(touchesOutside(VmStdAudio, 0x33, regs, size, 2 * size)) << size << " " << p0;
    }
  }
  // Delta with a channel count above the size: one byte per channel.
  VmRig rig;
  for (int i = 0; i < 4; i++) rig.memory[i] = uint8_t(i + 1);
  rig.r[0] = 0xFFFFFFFF;
  rig.r[4] = 4;
  runStandardFilter(VmStdDelta, rig.memory.data(), rig.r);
  EXPECT_EQ(std::vector<uint8_t>(rig.memory.begin() + 4, rig.memory.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xFE, 0xFD, 0xFC}));
}

TEST(VmStandardFilters, TwoBufferFiltersSkipLargeBlocksButSetTheStart) {
  for (int kind : {VmStdDelta, VmStdRgb, VmStdAudio}) {
    VmRig rig;
    rig.memory[0] = 7;
    rig.r[0] = 3;
    rig.r[4] = 0x1E000;
    runStandardFilter(kind, rig.memory.data(), rig.r);
    EXPECT_EQ(rig.word(kResultStartAt), 0x1E000u) << kind;
    EXPECT_EQ(rig.memory[0x1E000], 0) << kind;
  }
  VmRig rig;
  rig.r[4] = 0x1E000;
  rig.memory[0] = 0x02;
  runStandardFilter(VmStdUpcase, rig.memory.data(), rig.r);
  EXPECT_EQ(rig.word(kResultStartAt), 0u);
  EXPECT_EQ(rig.word(kResultLengthAt), 0u);
}

TEST(VmStandardFilters, UpcaseExample) {
  VmRig rig;
  const uint8_t in[] = {0x61, 0x02, 0x62, 0x02, 0x02};
  std::copy(in, in + 5, rig.memory.begin());
  rig.r[4] = 5;
  runStandardFilter(VmStdUpcase, rig.memory.data(), rig.r);
  EXPECT_EQ(rig.word(kResultLengthAt), 3u);
  EXPECT_EQ(rig.word(kResultStartAt), 5u);
  EXPECT_EQ(std::vector<uint8_t>(rig.memory.begin() + 5, rig.memory.begin() + 8),
            (std::vector<uint8_t>{0x61, 0x42, 0x02}));
}

TEST(VmStandardFilters, DeltaAndRgbSmallExamples) {
  VmRig rig;
  const uint8_t in[] = {0xFF, 0xFF, 0xFE, 0xFE};  // two channels: (1, 2) and (2, 4)
  std::copy(in, in + 4, rig.memory.begin());
  rig.r[0] = 2;
  rig.r[4] = 4;
  runStandardFilter(VmStdDelta, rig.memory.data(), rig.r);
  EXPECT_EQ(std::vector<uint8_t>(rig.memory.begin() + 4, rig.memory.begin() + 8),
            (std::vector<uint8_t>{1, 2, 2, 4}));

  // RGB, one row of two pixels: no row above, so each colour is predicted from the last.
  VmRig rgb;
  const uint8_t src[] = {0xF6, 0xF6, 0xEC, 0xEC, 0xE2, 0xE2};  // channel-major
  std::copy(src, src + 6, rgb.memory.begin());
  rgb.r[0] = 6 + 3;
  rgb.r[1] = 0;
  rgb.r[4] = 6;
  runStandardFilter(VmStdRgb, rgb.memory.data(), rgb.r);
  // Before the green step: (10, 20, 30) and (20, 40, 60); green added to the outer two.
  EXPECT_EQ(std::vector<uint8_t>(rgb.memory.begin() + 6, rgb.memory.begin() + 12),
            (std::vector<uint8_t>{30, 20, 50, 60, 40, 100}));
}

TEST(VmStandardFilters, VectorAndPortablePathsAgree) {
  // Pseudo-random blocks rich in what the scans look for: E8, E9, FF 15, REX prefixes and
  // RIP-relative ModRM bytes; sizes with every tail length the 16-byte steps leave.
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const uint8_t kCommon[] = {0xE8, 0xE9, 0xFF, 0x15, 0x25, 0x48, 0x8B, 0x05, 0x0D, 0x8D};
  struct Case {
    int kind;
    uint32_t r0, r1;
  };
  const Case cases[] = {{VmStdE8, 0, 0},     {VmStdE8E9, 0, 0},      {VmStdX64, 0x1000, 0}, {VmStdRgb, 3 * 1 + 3, 0},
                        {VmStdRgb, 3 * 50 + 3, 1}, {VmStdRgb, 3 * 333 + 3, 2}, {VmStdRgb, 101, 0},
                        {VmStdAudio, 1, 0},  {VmStdAudio, 2, 0},     {VmStdAudio, 3, 0},    {VmStdAudio, 4, 0}};
  for (uint32_t size : {20u, 33u, 1000u, 4101u, 30017u}) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = next() % 3 == 0 ? kCommon[next() % sizeof kCommon] : uint8_t(next());
    for (const Case& c : cases) {
      VmRig vector, portable;
      for (VmRig* rig : {&vector, &portable}) {
        std::copy(data.begin(), data.end(), rig->memory.begin());
        rig->r[0] = c.r0;
        rig->r[1] = c.r1;
        rig->r[4] = size;
        rig->r[6] = 0x12345;
      }
      runStandardFilter(c.kind, vector.memory.data(), vector.r);
      allowStandardFilterVectors(false);
      runStandardFilter(c.kind, portable.memory.data(), portable.r);
      allowStandardFilterVectors(true);
      EXPECT_TRUE(vector.memory == portable.memory) << "filter " << c.kind << " r0 " << c.r0 << " size " << size;
    }
  }
}

}  // namespace
