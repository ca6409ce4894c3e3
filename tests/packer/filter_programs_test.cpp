#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "filter_programs.h"
#include "unpack/filter_machine.h"

// The standard filters written as general programs must leave exactly what the native routines
// leave: the same result range and the same bytes in it.

namespace {

using filterprog::Kind;

struct FilterSetup {
  Kind kind;
  int native;
  uint32_t size;
  uint32_t r0, r1, r6;
};

// Fills the block with data the filter acts on: E8/E9 bytes, Itanium templates, or random.
void fillBlock(std::vector<uint8_t>& m, const FilterSetup& s, std::mt19937& rng) {
  for (uint32_t i = 0; i < s.size; i++) {
    uint32_t v = rng();
    uint8_t b = uint8_t(v);
    if (s.kind == Kind::X64) {
      static const uint8_t kPieces[] = {0xE8, 0xFF, 0x15, 0x25, 0x48, 0x4C, 0x8B, 0x8D, 0x63, 0x05, 0x0D, 0x45, 0x00};
      if (v % 2) b = kPieces[(v >> 8) % sizeof kPieces];  // dense patterns, overlapping and cut at the end
    } else if (s.kind == Kind::E8 || s.kind == Kind::E8E9) {
      if (v % 7 == 0) b = 0xE8;
      else if (v % 7 == 1) b = 0xE9;
      else if (v % 7 == 2) b = v % 2 ? 0xFF : 0x00;  // small negative and positive addresses
    } else if (s.kind == Kind::Itanium && i % 16 == 0) {
      b = uint8_t(0x10 + v % 16);
    } else if (s.kind == Kind::Itanium && v % 3 == 0) {
      b = uint8_t((b & 0x0F) | 0x50);
    } else if (s.kind == Kind::Upcase && v % 4 == 0) {
      b = 2;
    }
    m[i] = b;
  }
}

void runBoth(const FilterSetup& s, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> native(kFilterMemoryAlloc), general;
  fillBlock(native, s, rng);
  general = native;
  uint32_t regs[8] = {s.r0, s.r1, 0, kFilterGlobalBase, s.size, 0, s.r6, kFilterMemorySize};
  for (std::vector<uint8_t>* m : {&native, &general}) {
    vmStore32(m->data() + kFilterGlobalBase + kGlobalBlockLength, s.size);
    vmStore32(m->data() + kFilterGlobalBase + kGlobalBlockStart, 0);
  }

  runStandardFilter(s.native, native.data(), regs);

  std::vector<uint8_t> code = filterprog::assemble(s.kind).finish();
  VmProgram program;
  ASSERT_TRUE(prepareVmProgram(code.data(), uint32_t(code.size()), program));
  ASSERT_EQ(program.standardFilter, VmStdNone);
  uint32_t gregs[8] = {s.r0, s.r1, 0, kFilterGlobalBase, s.size, 0, s.r6, kFilterMemorySize};
  ASSERT_TRUE(executeVmProgram(program, general.data(), gregs));

  uint32_t length = vmLoad32(native.data() + kFilterGlobalBase + kGlobalBlockLength);
  uint32_t start = vmLoad32(native.data() + kFilterGlobalBase + kGlobalBlockStart);
  ASSERT_EQ(vmLoad32(general.data() + kFilterGlobalBase + kGlobalBlockLength), length);
  ASSERT_EQ(vmLoad32(general.data() + kFilterGlobalBase + kGlobalBlockStart), start);
  ASSERT_LE(uint64_t(start) + length, kFilterGlobalBase);
  for (uint32_t i = start; i < start + length; i++)
    ASSERT_EQ(general[i], native[i]) << "byte " << i - start << " size " << s.size << " seed " << seed;
}

TEST(FilterPrograms, GeneralProgramsMatchNativeFilters) {
  const FilterSetup setups[] = {
      {Kind::E8, VmStdE8, 5000, 0, 0, 0},
      {Kind::E8, VmStdE8, 3000, 0, 0, 0x7FFFF000},
      {Kind::E8, VmStdE8, 3, 0, 0, 0},
      {Kind::E8E9, VmStdE8E9, 5000, 0, 0, 123456},
      {Kind::E8E9, VmStdE8E9, 9, 0, 0, 0},
      {Kind::E8E9, VmStdE8E9, 20, 0, 0, 0},  // around the end of the sixteen-byte scan
      {Kind::E8, VmStdE8, 21, 0, 0, 0},
      {Kind::Itanium, VmStdItanium, 4096, 0, 0, 0x12340},
      {Kind::Itanium, VmStdItanium, 37, 0, 0, 0},
      {Kind::Delta, VmStdDelta, 3001, 3, 0, 0},
      {Kind::Delta, VmStdDelta, 100, 7, 0, 0},
      {Kind::Delta, VmStdDelta, 10, 0xFFFFFFFF, 0, 0},
      {Kind::Rgb, VmStdRgb, 3 * 64 * 10, 3 * 64 + 3, 0, 0},
      {Kind::Rgb, VmStdRgb, 3000, 300 + 3, 2, 0},
      {Kind::Rgb, VmStdRgb, 100, 1, 1, 0},
      {Kind::Rgb, VmStdRgb, 50, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      // Pixel by pixel natively when the row is whole pixels: short last pixels, the smallest
      // row, and a row of a part pixel (channel by channel).
      {Kind::Rgb, VmStdRgb, 3001, 3 * 10 + 3, 0, 0},
      {Kind::Rgb, VmStdRgb, 3002, 3 * 10 + 3, 1, 0},
      {Kind::Rgb, VmStdRgb, 300, 6, 0, 0},
      {Kind::Rgb, VmStdRgb, 1000, 3 * 10 + 4, 0, 0},
      {Kind::Audio, VmStdAudio, 4000, 4, 0, 0},
      {Kind::Audio, VmStdAudio, 1001, 1, 0, 0},
      {Kind::Audio, VmStdAudio, 300, 0x10000, 0, 0},
      // Channels run in pairs natively: odd counts, a last channel one sample short, partial groups.
      {Kind::Audio, VmStdAudio, 3001, 3, 0, 0},
      {Kind::Audio, VmStdAudio, 999, 2, 0, 0},
      {Kind::Audio, VmStdAudio, 166, 5, 0, 0},
      {Kind::Audio, VmStdAudio, 7, 7, 0, 0},
      {Kind::Upcase, VmStdUpcase, 2000, 0, 0, 0},
      {Kind::Upcase, VmStdUpcase, 0x1E000, 0, 0, 0},
      {Kind::X64, VmStdX64, 0x3C000 - 16, 0x500000, 0, 0x512345},
      {Kind::X64, VmStdX64, 5000, 0, 0, 0},
      {Kind::X64, VmStdX64, 3000, 0x100, 0, 0},  // block before the image start
      {Kind::X64, VmStdX64, 6, 0, 0, 0},
      {Kind::X64, VmStdX64, 17, 0, 0, 0},  // around the end of the sixteen-position scan
      {Kind::X64, VmStdX64, 18, 0, 0, 0},
      {Kind::X64, VmStdX64, 35, 0, 0, 0},
      {Kind::X64, VmStdX64, 4, 0, 0, 0},
      {Kind::X64, VmStdX64, 0x3C000, 0, 0, 0},  // too long: left alone
  };
  uint32_t seed = 1;
  for (const FilterSetup& s : setups) {
    SCOPED_TRACE(int(s.kind));
    runBoth(s, seed++);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
