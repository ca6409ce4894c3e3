/*
 * Tests the packer's filter encoders against the filter machine used for unpacking: each encoder's
 * output, run through the matching standard filter, must give back the original bytes. decodeBlock
 * plays the unpacking side for one record, and decodePlan applies every record of a FilterPlan in
 * order. The generators build inputs that detection is meant to recognise: call-heavy bytes,
 * x86-64 instruction forms, PE and ELF64 images, WAV, BMP and fixed-size records. The FilterDetect
 * tests check which ranges planFilters picks, with which filter and registers, and that decoding
 * the plan restores the file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filter_encoders.h"
#include "platform/crc32.h"
#include "unpack/filter_machine.h"

using filters::FilterPlan;
using filters::FilterRecord;
using filters::StandardFilter;

namespace {

// What the decoder does with one record: the block into filter memory, the standard filter,
// the result range back out.
std::vector<uint8_t> decodeBlock(const std::vector<uint8_t>& block, StandardFilter filter, uint32_t r0,
                                 uint32_t r1, uint32_t fileOffset) {
  // Filling memory with 0xCC makes a result read from bytes the filter never wrote differ from the
  // original.
  std::vector<uint8_t> m(kFilterMemoryAlloc, 0xCC);
  std::memcpy(m.data(), block.data(), block.size());
  uint32_t size = uint32_t(block.size());
  // The block length and start go into the global area the filter reads; the filter may rewrite
  // both to say where its output lies.
  vmStore32(m.data() + kFilterGlobalBase + kGlobalBlockLength, size);
  vmStore32(m.data() + kFilterGlobalBase + kGlobalBlockStart, 0);
  // r0 and r1 carry the record's parameters, r3 the global area, r4 the block size, r6 the file
  // offset and r7 the memory size.
  uint32_t regs[8] = {r0, r1, 0, kFilterGlobalBase, size, 0, fileOffset, kFilterMemorySize};
  runStandardFilter(int(filter), m.data(), regs);
  // Both values are masked into filter memory, and a range reaching the end gives an empty result,
  // which then fails the size check in decodePlan.
  uint32_t length = vmLoad32(m.data() + kFilterGlobalBase + kGlobalBlockLength) & kFilterMemoryMask;
  uint32_t start = vmLoad32(m.data() + kFilterGlobalBase + kGlobalBlockStart) & kFilterMemoryMask;
  if (start + length >= kFilterMemorySize) start = length = 0;
  return std::vector<uint8_t>(m.begin() + start, m.begin() + start + length);
}

// Starts from plan.data, the filtered bytes, and decodes each record's block in place with its own
// start as file offset. Every record must decode to exactly its own length.
std::vector<uint8_t> decodePlan(const FilterPlan& plan) {
  std::vector<uint8_t> out = plan.data;
  for (const FilterRecord& r : plan.records) {
    std::vector<uint8_t> block(out.begin() + long(r.blockStart), out.begin() + long(r.blockStart + r.blockLength));
    std::vector<uint8_t> decoded = decodeBlock(block, r.filter, r.registers[0], r.registers[1], uint32_t(r.blockStart));
    EXPECT_EQ(decoded.size(), block.size());
    std::copy(decoded.begin(), decoded.end(), out.begin() + long(r.blockStart));
  }
  return out;
}

// A fifth of the bytes are 0xE8 and a fifth 0xE9, and another fifth are 0x00 or 0xFF. So call and
// jump opcodes are common, and they are often followed by the high bytes of small positive or
// negative targets.
std::vector<uint8_t> codeLike(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; i++) {
    uint32_t v = rng();
    d[i] = v % 5 == 0 ? 0xE8 : v % 5 == 1 ? 0xE9 : v % 5 == 2 ? (v & 0x100 ? 0xFF : 0x00) : uint8_t(v >> 8);
  }
  return d;
}

// x86-64-like bytes: calls, indirect calls and jumps, RIP-relative operands with and without REX,
// near misses (other ModRM forms, other opcodes), all with small and large targets.
std::vector<uint8_t> x64Like(size_t size, uint32_t seed) {
  static const std::vector<std::vector<uint8_t>> kHeads = {
      {0xE8}, {0xFF, 0x15}, {0xFF, 0x25}, {0x48, 0x8B, 0x05}, {0x4C, 0x8D, 0x3D}, {0x8B, 0x05}, {0x48, 0x63, 0x0D},
      {0x89, 0x35}, {0x48, 0x8B, 0x45}, {0x48, 0x8B, 0x04}, {0x48, 0xC7, 0x05}, {0xFF, 0x14}, {0x40, 0xE8}, {0xE9}};
  std::mt19937 rng(seed);
  std::vector<uint8_t> d;
  while (d.size() < size) {
    uint32_t v = rng();
    if (v % 3) {
      d.push_back(uint8_t(v >> 8));
      continue;
    }
    const std::vector<uint8_t>& head = kHeads[(v >> 8) % kHeads.size()];
    d.insert(d.end(), head.begin(), head.end());
    // Targets are mostly within 0x30000 either way, with the direction chosen by bit 16, and one
    // head in eight gets a fully random target instead.
    uint32_t target = (v >> 16) & 1 ? rng() % 0x30000 : -(rng() % 0x30000);
    if ((v >> 17) % 8 == 0) target = rng();
    for (int i = 0; i < 4; i++) d.push_back(uint8_t(target >> (8 * i)));
  }
  // The cut may leave the last instruction incomplete at the end of the block.
  d.resize(size);
  return d;
}

TEST(FilterEncoders, X64ForwardThenDecoderIsIdentity) {
  // The decoder gets the image base in r0 and the absolute position image + inImage as file
  // offset, while the encoder only gets inImage. Positions from 16 MiB up, and sizes of 5, 6, 7
  // and 33 bytes with operands near or over the block end, are included.
  for (uint32_t image : {0u, 0x1000u, 0x00FFFFF0u}) {
    for (uint32_t inImage : {0u, 1u, 0x123456u, 0x00FFFF00u, 0x01000000u}) {
      for (size_t size : {size_t(0x10000), size_t(5), size_t(6), size_t(7), size_t(33)}) {
        std::vector<uint8_t> original = x64Like(size, image + inImage + uint32_t(size));
        std::vector<uint8_t> encoded = original;
        filters::encodeX64(encoded.data(), uint32_t(encoded.size()), inImage);
        // Only the 64 KiB block is required to change; a short block may hold nothing the encoder
        // alters.
        if (size > 1000) {
          EXPECT_NE(encoded, original);
        }
        EXPECT_EQ(decodeBlock(encoded, StandardFilter::X64, image, 0, image + inImage), original)
            << image << " " << inImage << " " << size;
      }
    }
  }
}

TEST(FilterEncoders, E8ForwardThenStandardIsIdentity) {
  // Each file offset is tried with both forms; e9 selects the filter that translates 0xE9 jumps as
  // well as 0xE8 calls.
  for (uint32_t fileOffset : {0u, 1u, 4095u, 0x00FFFFF0u, 0x01000000u, 0x7FFF0000u}) {
    for (bool e9 : {false, true}) {
      std::vector<uint8_t> original = codeLike(0x10000, fileOffset + e9);
      std::vector<uint8_t> encoded = original;
      filters::encodeE8(encoded.data(), uint32_t(encoded.size()), fileOffset, e9);
      EXPECT_NE(encoded, original);
      EXPECT_EQ(decodeBlock(encoded, e9 ? StandardFilter::E8E9 : StandardFilter::E8, 0, 0, fileOffset), original)
          << fileOffset << " " << e9;
    }
  }
}

TEST(FilterEncoders, ItaniumForwardThenStandardIsIdentity) {
  std::mt19937 rng(7);
  std::vector<uint8_t> original(0x8000);
  for (size_t i = 0; i < original.size(); i++) {
    uint32_t v = rng();
    // Every sixteenth byte is 0x10..0x1F, and half of the others are 0x5X, giving the encoder
    // bundles to change; the test requires the encoded block to differ.
    original[i] = i % 16 == 0 ? uint8_t(0x10 + v % 16) : v % 2 ? uint8_t(v >> 8) : uint8_t(0x50 | (v & 0xF));
  }
  for (uint32_t fileOffset : {0u, 0x1230u, 0xFFFFF0u}) {
    std::vector<uint8_t> encoded = original;
    filters::encodeItanium(encoded.data(), uint32_t(encoded.size()), fileOffset);
    EXPECT_NE(encoded, original);
    EXPECT_EQ(decodeBlock(encoded, StandardFilter::Itanium, 0, 0, fileOffset), original) << fileOffset;
  }
}

TEST(FilterEncoders, TwoBufferFiltersForwardThenStandardIsIdentity) {
  std::mt19937 rng(11);
  // A random walk with steps from -4 to 4, so neighbouring bytes differ little, as in sampled
  // signals.
  auto smooth = [&](size_t size) {
    std::vector<uint8_t> d(size);
    int v = 0;
    for (auto& b : d) b = uint8_t(v += int(rng() % 9) - 4);
    return d;
  };
  for (uint32_t channels : {1u, 2u, 3u, 4u, 17u}) {
    for (size_t size : {size_t(1), size_t(100), size_t(50000)}) {
      std::vector<uint8_t> original = smooth(size);
      // Delta and audio encoders return a new buffer, and the channel count they are given is what
      // the filter receives in r0.
      std::vector<uint8_t> d = filters::encodeDelta(original.data(), uint32_t(size), channels);
      EXPECT_EQ(decodeBlock(d, StandardFilter::Delta, channels, 0, 0), original) << channels << " " << size;
      std::vector<uint8_t> a = filters::encodeAudio(original.data(), uint32_t(size), channels);
      EXPECT_EQ(decodeBlock(a, StandardFilter::Audio, channels, 0, 0), original) << channels << " " << size;
    }
  }
  for (uint32_t rowBytes : {3u, 12u, 300u, 3000u}) {
    for (uint32_t posR : {0u, 1u, 2u}) {
      std::vector<uint8_t> original = smooth(30000);
      std::vector<uint8_t> e = filters::encodeRgb(original.data(), 30000, rowBytes, posR);
      // The filter's r0 is rowBytes + 3 for rows the encoder was given as rowBytes, and r1 is the
      // position of red.
      EXPECT_EQ(decodeBlock(e, StandardFilter::Rgb, rowBytes + 3, posR, 0), original) << rowBytes << " " << posR;
    }
  }
}

TEST(FilterEncoders, RecordCodesAreWorkingPrograms) {
  for (StandardFilter f : {StandardFilter::E8, StandardFilter::E8E9, StandardFilter::Itanium, StandardFilter::Delta,
                           StandardFilter::Rgb, StandardFilter::Audio, StandardFilter::Upcase, StandardFilter::X64}) {
    // Each code must begin with a check byte equal to the XOR of all its other bytes, and
    // prepareVmProgram must recognise it as that filter. A code that is also a working program is
    // then lengthened by one zero byte, which the machine no longer recognises, and executed. Its
    // memory must match the built-in filter's over the first 0x3C000 bytes.
    const std::vector<uint8_t>& code = filters::standardFilterCode(f);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x);
    VmProgram known;
    ASSERT_TRUE(prepareVmProgram(code.data(), uint32_t(code.size()), known));
    EXPECT_EQ(known.standardFilter, int(f)) << "the decoder knows the code by its length and CRC";
    if (f == StandardFilter::X64) {
      EXPECT_TRUE(filters::standardFilterCodeIsProgram(f)) << "sent whole, it must work";
    }
    if (!filters::standardFilterCodeIsProgram(f)) continue;
    // One zero byte more: same commands, no longer recognised, so it runs as a program.
    std::vector<uint8_t> longer = code;
    longer.push_back(0);
    VmProgram p;
    ASSERT_TRUE(prepareVmProgram(longer.data(), uint32_t(longer.size()), p));
    ASSERT_EQ(p.standardFilter, VmStdNone);
    std::vector<uint8_t> original = f == StandardFilter::X64 ? x64Like(2000, 3) : codeLike(2000, 3);
    std::vector<uint8_t> m(kFilterMemoryAlloc, 0), n;
    std::copy(original.begin(), original.end(), m.begin());
    vmStore32(m.data() + kFilterGlobalBase + kGlobalBlockLength, 2000);
    n = m;
    // Both runs start from the same registers and from identical copies of memory.
    uint32_t regs[8] = {3, 0, 0, kFilterGlobalBase, 2000, 0, 0, kFilterMemorySize};
    uint32_t regs2[8] = {3, 0, 0, kFilterGlobalBase, 2000, 0, 0, kFilterMemorySize};
    ASSERT_TRUE(executeVmProgram(p, m.data(), regs));
    runStandardFilter(int(f), n.data(), regs2);
    EXPECT_TRUE(std::equal(m.begin(), m.begin() + 0x3C000, n.begin())) << int(f);
  }
}

TEST(FilterEncoders, ForgedCrcAndCheckByte) {
  // After forging, the CRC32 of the whole 40-byte code must equal the target and the check byte at
  // code[0] must still hold. A start of 300 lies past the end and is refused.
  std::vector<uint8_t> code(40, 0x5A);
  for (uint32_t crc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    ASSERT_TRUE(filters::forgeCodeCrc(code, 20, 48, crc));
    EXPECT_EQ(crc32Of(code.data(), code.size()), crc);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x);
  }
  EXPECT_FALSE(filters::forgeCodeCrc(code, 300, 48, 0));  // past the end
}

// Little-endian writes into the vector; the bytes must already exist.
void put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  d[at] = uint8_t(v);
  d[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  put16(d, at, v & 0xFFFF);
  put16(d, at + 2, v >> 16);
}

// Builds a PE image whose header pointer at 0x3C points to 0x80. Two section entries follow the
// optional header at 0x80 + 24 + 0xE0: .text with 0x20000 raw bytes at 0x400 marked as code, and
// .data at 0x20400. Everything before 0x400 and from 0x20400 on is zero, so call-like bytes occur
// only inside .text.
std::vector<uint8_t> makePe(uint16_t machine) {
  std::vector<uint8_t> f = codeLike(0x30000, 5);
  std::fill(f.begin(), f.begin() + 0x400, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, 0x80);
  std::memcpy(&f[0x80], "PE\0\0", 4);
  put16(f, 0x84, machine);
  put16(f, 0x86, 2);     // sections
  put16(f, 0x94, 0xE0);  // optional header size
  size_t s = 0x80 + 24 + 0xE0;
  put32(f, s + 16, 0x20000);  // .text: raw size, raw offset, characteristics
  put32(f, s + 20, 0x400);
  put32(f, s + 36, 0x60000020);
  put32(f, s + 40 + 16, 0x1000);  // .data
  put32(f, s + 40 + 20, 0x20400);
  put32(f, s + 40 + 36, 0xC0000040);
  std::fill(f.begin() + 0x20400, f.end(), 0);  // no code after .text
  return f;
}

// Builds an ELF64 image (machine 62, x86-64) whose section table at 0x4F000 holds two 64-byte
// entries. The second entry is an executable section at 0x1000 of 0x48000 bytes. Bytes before
// 0x1000 and from 0x49000 on are zero, so the table sits in the zeroed tail.
std::vector<uint8_t> makeElf64() {
  std::vector<uint8_t> f = codeLike(0x50000, 6);
  std::fill(f.begin(), f.begin() + 0x1000, 0);  // headers, no code
  std::memcpy(&f[0], "\x7F" "ELF", 4);
  f[4] = 2;
  f[5] = 1;
  put16(f, 18, 62);
  const size_t shoff = 0x4F000;
  std::fill(f.begin() + 0x49000, f.end(), 0);  // no code after the code section
  put32(f, 40, shoff);
  put16(f, 58, 64);
  put16(f, 60, 2);
  std::fill(f.begin() + shoff, f.begin() + shoff + 128, 0);
  put32(f, shoff + 64 + 4, 1);       // PROGBITS
  put32(f, shoff + 64 + 8, 6);       // ALLOC | EXECINSTR
  put32(f, shoff + 64 + 24, 0x1000);
  put32(f, shoff + 64 + 32, 0x48000);  // larger than one block
  return f;
}

// Builds a 44-byte PCM header followed by sine samples, with a different frequency per channel.
// 8-bit samples are stored unsigned around 128 and 16-bit ones little-endian. Stereo 16-bit gives
// a block align of 4, so 40000 frames fill 160000 data bytes.
std::vector<uint8_t> makeWav(uint16_t channels, uint16_t bits, size_t frames) {
  uint32_t align = channels * bits / 8, dataSize = uint32_t(frames * align);
  std::vector<uint8_t> f(44 + dataSize);
  std::memcpy(&f[0], "RIFF", 4);
  put32(f, 4, uint32_t(f.size() - 8));
  std::memcpy(&f[8], "WAVEfmt ", 8);
  put32(f, 16, 16);
  put16(f, 20, 1);
  put16(f, 22, channels);
  put32(f, 24, 44100);
  put32(f, 28, 44100 * align);
  put16(f, 32, uint16_t(align));
  put16(f, 34, bits);
  std::memcpy(&f[36], "data", 4);
  put32(f, 40, dataSize);
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) {
      int16_t v = int16_t(8000 * std::sin(double(i) * (0.01 + 0.003 * c)));
      size_t at = 44 + i * align + size_t(c) * (bits / 8);
      if (bits == 8) f[at] = uint8_t(128 + v / 256);
      else put16(f, at, uint16_t(v));
    }
  return f;
}

// Rows are padded to four bytes: width 64 gives 192 bytes per row, and width 65 gives 195 rounded
// up to 196. A negative height still counts its absolute number of rows.
std::vector<uint8_t> makeBmp(int32_t width, int32_t height) {
  uint32_t row = (uint32_t(width) * 3 + 3) & ~3u;
  std::vector<uint8_t> f(54 + row * uint32_t(height < 0 ? -height : height));
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, uint32_t(f.size()));
  put32(f, 10, 54);
  put32(f, 14, 40);
  put32(f, 18, uint32_t(width));
  put32(f, 22, uint32_t(height));
  put16(f, 26, 1);
  put16(f, 28, 24);
  for (size_t i = 54; i < f.size(); i++) f[i] = uint8_t((i * 7) / 13 + (i % 3) * 40);
  return f;
}

// Fills 12-byte records with three counters. A delta over 12 channels therefore yields the same
// small differences (3, 17 and 1 in the low bytes) for every record.
std::vector<uint8_t> makeRecords() {
  std::vector<uint8_t> f(200000);
  for (size_t i = 0; i + 12 <= f.size(); i += 12) {
    uint32_t n = uint32_t(i / 12);
    put32(f, i, n * 3);
    put32(f, i + 4, 1000000 + n * 17);
    put32(f, i + 8, 0x12340000 + n);
  }
  return f;
}

TEST(FilterDetect, FindsContentAndPlansDecodeBack) {
  std::mt19937 rng(9);
  std::vector<uint8_t> noise(100000);
  for (auto& b : noise) b = uint8_t(rng());
  // r0 is what the filter needs for each input: 0 for code, the block align 4 for the WAV file,
  // the row width 192 + 3 for the bitmap and the record size 12 for the records file.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    StandardFilter filter;
    uint64_t start, length;
    uint32_t r0;
  } cases[] = {
      {"pe_i386", makePe(0x14C), StandardFilter::E8E9, 0x400, 0x20000, 0},
      {"pe_x64", makePe(0x8664), StandardFilter::E8E9, 0x400, 0x20000, 0},
      {"pe_ia64", makePe(0x200), StandardFilter::Itanium, 0x400, 0x20000, 0},
      {"elf64", makeElf64(), StandardFilter::X64, 0x1000, 0x48000, 0},
      {"wav_stereo16", makeWav(2, 16, 40000), StandardFilter::Audio, 44, 160000, 4},
      {"bmp_24", makeBmp(64, 700), StandardFilter::Rgb, 54, 64 * 3 * 700, 64 * 3 + 3},
      {"records", makeRecords(), StandardFilter::Delta, 0, 200000, 12},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    FilterPlan plan = filters::planFilters(t.file.data(), t.file.size());
    ASSERT_FALSE(plan.records.empty());
    // The records must follow one another without gaps from start to start + length.
    uint64_t at = t.start;
    for (const FilterRecord& r : plan.records) {
      EXPECT_EQ(r.filter, t.filter);
      EXPECT_EQ(r.blockStart, at);
      EXPECT_EQ(r.registers[0], t.r0);
      at += r.blockLength;
    }
    EXPECT_EQ(at, t.start + t.length);
    // The filtered data must differ from the file, so the plan really changed bytes before
    // decodePlan restores them.
    EXPECT_NE(plan.data, t.file);
    EXPECT_EQ(decodePlan(plan), t.file);
  }
  // Random bytes must yield no records.
  EXPECT_TRUE(filters::planFilters(noise.data(), noise.size()).records.empty());
  // A 24-bit bitmap whose rows do not share the colour phase is left alone.
  std::vector<uint8_t> odd = makeBmp(65, 10);
  // With width 65 a row is 196 bytes, which is not a multiple of 3.
  EXPECT_TRUE(filters::planFilters(odd.data(), odd.size()).records.empty());
}

// Joined executables: every image's header describes its own code. Code that no header describes is
// found by its density of calls, in whole scan blocks.
TEST(FilterDetect, FindsJoinedImagesAndCodeWithoutHeader) {
  // joined holds two ELF images back to back, the second starting at 0x50000; elfThenPe holds a PE
  // image after one ELF image.
  std::vector<uint8_t> joined = makeElf64(), second = makeElf64(), pe = makePe(0x14C);
  joined.insert(joined.end(), second.begin(), second.end());
  std::vector<uint8_t> elfThenPe = makeElf64();
  elfThenPe.insert(elfThenPe.end(), pe.begin(), pe.end());
  std::vector<uint8_t> stripped = makeElf64();  // an image without a section table after the first
  // second was already copied into joined, so zeroing its section count at offset 60 affects only
  // stripped, whose second code section must then be found without a header.
  put16(second, 60, 0);
  stripped.insert(stripped.end(), second.begin(), second.end());
  std::vector<uint8_t> text;
  std::mt19937 rng(3);
  // The words include "call" and two-byte UTF-8 characters, so the text has letters and high bytes
  // but no code density.
  const char* words[] = {"call ", "the ", "cat, ", "jump ", "over ", "a ", "dog. ", "\xC3\xA8t\xC3\xA9 ", "\n"};
  while (text.size() < 0x30000)
    for (const char* c = words[rng() % 9]; *c; c++) text.push_back(uint8_t(*c));
  text.resize(0x30000);
  std::vector<uint8_t> bare = text;
  std::vector<uint8_t> code = codeLike(0x20000, 11);
  // The call-heavy bytes occupy 0x10000..0x30000 inside the text.
  std::copy(code.begin(), code.end(), bare.begin() + 0x10000);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t codeStart, codeEnd;  // the second piece of code is covered whole
    uint64_t e8e9Start, e8e9End;  // records with calls and jumps filtered (a PE header's sections)
    StandardFilter usual;         // the filter of the other records
    uint64_t secondImage;         // x86-64 records from here on count from secondBase, before from 0
    uint32_t secondBase;
  } cases[] = {
      {"two joined executables", joined, 0x51000, 0x99000, 0, 0, StandardFilter::X64, 0x50000, 0x50000},
      {"elf then pe", elfThenPe, 0x50400, 0x70400, 0x50400, 0x70400, StandardFilter::X64, ~0ull, 0},
      {"second image stripped", stripped, 0x51000, 0x99000, 0, 0, StandardFilter::X64, 0x50000, 0},
      {"code between text", bare, 0x10000, 0x30000, 0, 0, StandardFilter::E8, ~0ull, 0},
  };
  // The covered ranges follow from the builders. The second ELF section runs from 0x50000 + 0x1000
  // to 0x50000 + 0x49000, and the PE's .text runs from 0x50000 + 0x400 for 0x20000 bytes. Only the
  // joined image with its header gets r0 = 0x50000 for its x86-64 records; in the stripped image
  // they keep r0 at 0.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    FilterPlan plan = filters::planFilters(t.file.data(), t.file.size());
    uint64_t covered = 0;
    for (const FilterRecord& r : plan.records) {
      bool jumpsToo = r.blockStart >= t.e8e9Start && r.blockStart < t.e8e9End;
      EXPECT_EQ(r.filter, jumpsToo ? StandardFilter::E8E9 : t.usual) << r.blockStart;
      if (r.filter == StandardFilter::X64) {
        // Only r0 is sent with an x86-64 record.
        EXPECT_EQ(r.registerMask, 1);
        EXPECT_EQ(r.registers[0], r.blockStart >= t.secondImage ? t.secondBase : 0u) << r.blockStart;
      }
      // Adds the part of each record that overlaps the expected code range; the sum must equal the
      // whole range.
      uint64_t from = std::max(r.blockStart, t.codeStart), to = std::min(r.blockStart + r.blockLength, t.codeEnd);
      if (to > from) covered += to - from;
    }
    EXPECT_EQ(covered, t.codeEnd - t.codeStart);
    EXPECT_EQ(decodePlan(plan), t.file);
  }
  // Plain text alone must yield no records.
  EXPECT_TRUE(filters::planFilters(text.data(), text.size()).records.empty());
}

// Beyond 16 MiB from the start of the file calls are left alone: their targets cannot become
// absolute addresses there.
TEST(FilterDetect, NoCallTranslationPastSixteenMegabytes) {
  // 16 MiB of zeros with call-heavy bytes at 8 MiB, then the same bytes again just past 16 MiB;
  // only the first copy may get records.
  std::vector<uint8_t> file(0x1000000, 0), code = codeLike(0x40000, 5);
  std::copy(code.begin(), code.end(), file.begin() + 0x800000);
  file.insert(file.end(), code.begin(), code.end());
  FilterPlan plan = filters::planFilters(file.data(), file.size());
  ASSERT_FALSE(plan.records.empty());
  for (const FilterRecord& r : plan.records) EXPECT_LT(r.blockStart, 0x1000000u);
  EXPECT_EQ(decodePlan(plan), file);
}

TEST(FilterDetect, DamagedHeadersAreSafe) {
  // Headers pointing far outside the file: nothing found, nothing read out of bounds.
  std::vector<uint8_t> pe = makePe(0x14C);
  // The .text raw offset becomes 0xFFFFFF00 and its raw size 0xFFFFFFFF, far beyond a file cut to
  // 0x1000 bytes.
  put32(pe, 0x80 + 24 + 0xE0 + 20, 0xFFFFFF00);
  put32(pe, 0x80 + 24 + 0xE0 + 16, 0xFFFFFFFF);
  pe.resize(0x1000);
  std::fill(pe.begin() + 0x400, pe.end(), 0);  // no calls for the search without header to find
  EXPECT_TRUE(filters::planFilters(pe.data(), pe.size()).records.empty());
  std::vector<uint8_t> elf = makeElf64();
  // The section table offset 0xFFFFFFF0 lies far past the end of the file.
  put32(elf, 40, 0xFFFFFFF0);
  std::fill(elf.begin() + 0x40, elf.end(), 0);  // no calls for the search without header to find
  EXPECT_TRUE(filters::planFilters(elf.data(), elf.size()).records.empty());
  std::vector<uint8_t> wav = makeWav(1, 8, 100);
  // The data chunk claims 0x7FFFFFFF bytes in a file of 144 bytes; whatever plan results must
  // still decode back to the file.
  put32(wav, 40, 0x7FFFFFFF);
  FilterPlan plan = filters::planFilters(wav.data(), wav.size());
  EXPECT_EQ(decodePlan(plan), wav);
  // Every prefix of the damaged PE shorter than 64 bytes is passed in, and each call only has to
  // return.
  for (size_t n = 0; n < 64; n++) filters::planFilters(pe.data(), n);
}

}  // namespace
