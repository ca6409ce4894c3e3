#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The packer's side of filters: forward transforms (each the exact inverse of the decoder's
// standard filter run with the same registers), content detection, and the code bytes that
// name each standard filter in a filter record.
//
// How the LZ encoder uses it, per file:
//   FilterPlan plan = planFilters(data, size);
//   compress plan.data instead of data; for each record in plan.records (sorted by blockStart,
//   non-overlapping), emit a filter record before the LZ symbols that produce output position
//   record.blockStart: block start = blockStart - (current output position), block length =
//   record.blockLength, registers R[i] for every bit i of record.registerMask (record flag
//   0x10), and the program bytes standardFilterCode(record.filter) the first time a filter
//   number is given to that filter (later records reuse the number). R4 (length) and R6 (file
//   offset) are filled in by the decoder and never need to be sent.
namespace filters {

// X64 is not one of the standard set: our own program for x86-64 code (see filter_programs.h),
// sent whole, which our decoder also knows by its length and CRC.
enum class StandardFilter : int { E8 = 1, E8E9 = 2, Itanium = 3, Rgb = 4, Audio = 5, Delta = 6, Upcase = 7, X64 = 8 };

// Largest block each filter accepts (the decoder skips larger ones).
constexpr uint32_t kMaxInPlaceBlock = 0x3C000 - 16;  // E8, E8E9, Itanium, X64 (multiple of 16)
constexpr uint32_t kMaxTwoBufferBlock = 0x1E000 - 1;  // Delta, RGB, Audio, Upcase

// Code bytes the decoder recognises as the filter (by length and CRC32; byte 0 is the XOR of
// the others). Built once; where the filter's general program fits the length it is that
// program, with spare static-data bytes set to reach the CRC.
const std::vector<uint8_t>& standardFilterCode(StandardFilter filter);
// True when standardFilterCode(filter) is a working general program of the filter.
bool standardFilterCodeIsProgram(StandardFilter filter);

// Sets bits [bitOffset, bitOffset + bitCount) of `code` (bitCount 32 to 64) and byte 0 so that
// byte 0 is the XOR of the others and the CRC32 of the whole is `crc`. False if impossible.
bool forgeCodeCrc(std::vector<uint8_t>& code, size_t bitOffset, int bitCount, uint32_t crc);

// Forward transforms of one block. `fileOffset` is the block's position in the file (the
// decoder's R6).
void encodeE8(uint8_t* block, uint32_t size, uint32_t fileOffset, bool withE9);
void encodeItanium(uint8_t* block, uint32_t size, uint32_t fileOffset);
// `imageOffset` is the block's position counted from the start of its executable image.
void encodeX64(uint8_t* block, uint32_t size, uint32_t imageOffset);
std::vector<uint8_t> encodeDelta(const uint8_t* block, uint32_t size, uint32_t channels);
// `rowBytes` = distance to the byte above (must be a multiple of 3 for the decoder to read only
// bytes it has written), `posR` = offset of the first byte of the pixel that gets green added.
std::vector<uint8_t> encodeRgb(const uint8_t* block, uint32_t size, uint32_t rowBytes, uint32_t posR);
std::vector<uint8_t> encodeAudio(const uint8_t* block, uint32_t size, uint32_t channels);

// A region of a file found worth filtering, before it is cut into blocks.
struct FilterRegion {
  StandardFilter filter;
  uint64_t start;
  uint64_t length;
  uint32_t param0 = 0;  // Delta/Audio: channels; RGB: row bytes; X64: file offset of the image
  uint32_t param1 = 0;  // RGB: posR
};

// Content detection: x86 and x86-64 code sections of PE and ELF files (E8E9), IA-64 code
// (Itanium), PCM WAV sample data (Audio), 24-bit BMP pixels (RGB) and other data made of
// fixed-size records (Delta). Sorted, non-overlapping.
std::vector<FilterRegion> detectFilterRegions(const uint8_t* data, size_t size);

struct FilterRecord {
  StandardFilter filter;
  uint64_t blockStart;   // position of the block in the file's (unfiltered) data
  uint32_t blockLength;
  uint8_t registerMask;  // bit i set: R[i] must be sent
  uint32_t registers[7];
};

struct FilterPlan {
  std::vector<FilterRecord> records;  // sorted by blockStart, non-overlapping
  std::vector<uint8_t> data;          // the file with every block transformed
};

// Cuts the regions into blocks and transforms them.
FilterPlan applyFilterRegions(const uint8_t* data, size_t size, const std::vector<FilterRegion>& regions);
// detectFilterRegions + applyFilterRegions.
FilterPlan planFilters(const uint8_t* data, size_t size);

}  // namespace filters
