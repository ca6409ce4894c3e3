/*
 * Forward filter transforms that the packer runs on blocks before LZ compression, each the exact
 * inverse of a VM program from filter_programs.cpp, plus the code bytes that name each filter. The
 * E8, X64 and Itanium transforms rewrite the block in place and stop at the same block-size limit
 * as their programs. Delta, RGB and Audio return a new buffer in the order the program reads its
 * input. standardFilterCode and standardFilterCodeIsProgram share a table built once: buildCode
 * assembles each program with zeroed static data, and forgeCodeCrc sets those bits so the code's
 * CRC32 is the one the decoder looks for.
 */
#include "filter_encoders.h"

#include <cstdlib>
#include <mutex>

#include "filter_programs.h"
#include "platform/crc32.h"

namespace filters {

namespace {

// Little-endian read, so bytes 01 02 03 04 give 0x04030201; each caller's loop bound keeps all
// four bytes inside the block.
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Little-endian write, the inverse of load32.
void store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void encodeE8(uint8_t* block, uint32_t size, uint32_t fileOffset, bool withE9) {
  // The decoder maps a stored value a to: a + 2^24 when a < 0 and a + offset >= 0; a - offset
  // when 0 <= a < 2^24; a otherwise. That map is one-to-one while offsets stay below 2^31; here
  // each relative address is replaced by the value the decoder maps back to it.
  if (size >= 0x3C000) return;
  const uint32_t kSpan = 0x1000000;
  // The bound is computed in 64 bits, so blocks under 4 bytes get a negative limit and no pass.
  // Every opcode tested leaves its 4-byte field inside the block, like the program's R4 - 4 limit.
  for (int64_t pos = 0; pos < int64_t(size) - 4;) {
    // Advancing before the read makes pos the field's position, so the offset below counts from
    // the field, matching the program's Inc before restoreTarget.
    uint8_t b = block[pos++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    uint32_t offset = uint32_t(pos) + fileOffset;
    uint32_t rel = load32(block + pos);
    uint32_t absolute = rel + offset;
    uint32_t wrapped = rel - kSpan;
    // Example with offset 0x100A: rel 0x20 is stored as 0x102A, and the decoder subtracts 0x100A.
    // rel 0x00FFF000 gives 0x0100000A, which is not below 2^24. Its wrapped value 0xFFFFF000 plus
    // 0x100A is 0xA, which is non-negative, so 0xFFFFF000 is stored and the decoder adds 2^24
    // back. Values that pass neither test stay as they are, and the decoder leaves them too.
    if (absolute < kSpan) store32(block + pos, absolute);
    else if (int32_t(wrapped) < 0 && int32_t(wrapped + offset) >= 0) store32(block + pos, wrapped);
    // The field is skipped whether or not it changed, as the program adds 4 unconditionally, so
    // both sides test the same opcode positions.
    pos += 4;
  }
}

void encodeX64(uint8_t* block, uint32_t size, uint32_t imageOffset) {
  // The same scan as the decoder's: the bytes it decides on are never changed, and after a
  // converted field it resumes behind it.
  if (size >= 0x3C000) return;
  const uint32_t kSpan = 0x1000000;
  // Both sides read filterprog::kX64DataOpcodes, so a change to the table alters the encoder and
  // the program together.
  auto isDataOp = [](uint8_t op) {
    for (uint8_t known : filterprog::kX64DataOpcodes)
      if (op == known) return true;
    return false;
  };
  // Every candidate needs at least an opcode and a 4-byte field, the program's five-byte check.
  for (int64_t pos = 0; pos + 5 <= int64_t(size);) {
    const uint8_t b = block[pos];
    int64_t field = -1;
    if (b == 0xE8) {
      field = pos + 1;
    } else if (b == 0xFF) {
      // FF 15 and FF 25 need six bytes: two opcode bytes, then the field.
      if (pos + 6 <= int64_t(size) && (block[pos + 1] == 0x15 || block[pos + 1] == 0x25)) field = pos + 2;
    } else {
      // A byte from 0x40 to 0x4F is taken as a REX prefix, and the opcode is read one byte later.
      // The operand is RIP-relative when the ModRM byte has mod 00 and r/m 101; the field follows
      // the ModRM byte.
      int64_t q = (b & 0xF0) == 0x40 ? pos + 1 : pos;
      if (q + 6 <= int64_t(size) && isDataOp(block[q]) && (block[q + 1] & 0xC7) == 0x05) field = q + 2;
    }
    // With no field here, the scan moves one byte on, as the program's next label does.
    if (field < 0) {
      pos++;
      continue;
    }
    // Offsets count from the image start, the same value the program gets by subtracting its R0
    // from R6 and adding the field position.
    uint32_t offset = imageOffset + uint32_t(field);
    uint32_t rel = load32(block + field);
    uint32_t absolute = rel + offset;
    uint32_t wrapped = rel - kSpan;
    if (absolute < kSpan) store32(block + field, absolute);
    else if (int32_t(wrapped) < 0 && int32_t(wrapped + offset) >= 0) store32(block + field, wrapped);
    // Scanning resumes right after the field, whether or not it was rewritten.
    pos = field + 4;
  }
}

void encodeItanium(uint8_t* block, uint32_t size, uint32_t fileOffset) {
  // Indexed by template minus 16; bit s set means slot s of the bundle is examined.
  static const uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= 0x3C000) return;
  // The number of the first bundle rises by one per 16-byte bundle and is added to each branch
  // field; the program subtracts its own count, taken from R6 >> 4. Example: fileOffset 0x40 makes
  // the third bundle 6, field 0xFFFFE becomes (0xFFFFE + 6) & 0xFFFFF = 4, and 4 - 6 masked gives
  // 0xFFFFE back.
  uint32_t bundleNumber = fileOffset >> 4;
  // Bundles stop where the program's size - 21 limit stops them, so a block of 21 bytes or fewer
  // is left alone.
  for (int64_t pos = 0; pos + 21 < int64_t(size); pos += 16, bundleNumber++) {
    uint8_t* bundle = block + pos;
    // The template is the low 5 bits of byte 0; templates 0 to 15 go negative and are skipped.
    int templ = (bundle[0] & 0x1F) - 16;
    if (templ < 0) continue;
    for (int s = 0; s < 3; s++) {
      if (!(kBranchSlots[templ] & (1 << s))) continue;
      // Slot s starts at bundle bit 41 * s + 5. Its 4-bit opcode sits 37 bits in and its 20-bit
      // branch field 13 bits in.
      int bit = s * 41 + 5;
      int opBit = bit + 37;
      if (((load32(bundle + opBit / 8) >> (opBit & 7)) & 0xF) != 5) continue;
      int fieldBit = bit + 13;
      uint8_t* at = bundle + fieldBit / 8;
      int shift = fieldBit & 7;
      // A 32-bit window from the field's byte, shifted by at most 7, holds all 20 field bits. The
      // mask replaces only those bits and keeps the neighbouring bits.
      uint32_t word = load32(at);
      uint32_t field = (word >> shift) & 0xFFFFF;
      uint32_t mask = 0xFFFFFu << shift;
      store32(at, (word & ~mask) | (((field + bundleNumber) & 0xFFFFF) << shift));
    }
  }
}

// Output is channel-major: all bytes of channel 0 (indices 0, channels, 2*channels, ...), then
// channel 1, and so on. Each byte is stored as previous minus current, with previous starting at
// 0. Example: a channel holding 10, 13 gives 246, 253, and the program's running 0 - 246 = 10, 10
// - 253 = 13 modulo 256.
std::vector<uint8_t> encodeDelta(const uint8_t* block, uint32_t size, uint32_t channels) {
  std::vector<uint8_t> out;
  out.reserve(size);
  // Clamped as the program clamps R0, so every index still falls in exactly one channel.
  if (channels > size) channels = size;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out.push_back(uint8_t(prev - block[i]));
      prev = block[i];
    }
  }
  out.resize(size, 0);  // channels 0: the decoder reads nothing
  return out;
}

std::vector<uint8_t> encodeRgb(const uint8_t* block, uint32_t size, uint32_t rowBytes, uint32_t posR) {
  // Undo the green step first, then predict exactly as the decoder will from the values it
  // holds before that step.
  std::vector<uint8_t> d(block, block + size);
  // From posR on, each pixel's first and third bytes lose its middle byte modulo 256. The program
  // adds the middle byte back after predicting, over the same pixels, since both stop when fewer
  // than three bytes remain.
  for (int64_t i = posR; i + 2 < int64_t(size); i += 3) {
    d[size_t(i)] = uint8_t(d[size_t(i)] - d[size_t(i) + 1]);
    d[size_t(i) + 2] = uint8_t(d[size_t(i) + 2] - d[size_t(i) + 1]);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  const int64_t w = int64_t(rowBytes);
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (int64_t i = c; i < int64_t(size); i += 3) {
      int predicted = prev;
      // A neighbour row exists once i - w >= 3, the program's i >= R0 test with R0 three beyond w.
      // Example: prev 10, up 20, upLeft 12 give p 18, pa 8, pb 2 and pc 6, so up is chosen. Ties
      // favour prev, then up, as in the program's strict comparisons.
      if (i - w >= 3) {
        int up = d[size_t(i - w)], upLeft = d[size_t(i - w - 3)];
        int p = prev + up - upLeft;
        int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        if (pa <= pb && pa <= pc) predicted = prev;
        else if (pb <= pc) predicted = up;
        else predicted = upLeft;
      }
      // Stored as predicted minus value, so the program's predicted minus stored byte gives the
      // value back.
      out.push_back(uint8_t(predicted - d[size_t(i)]));
      prev = d[size_t(i)];
    }
  }
  return out;
}

std::vector<uint8_t> encodeAudio(const uint8_t* block, uint32_t size, uint32_t channels) {
  std::vector<uint8_t> out;
  out.reserve(size);
  if (channels > size) channels = size;
  for (uint32_t c = 0; c < channels; c++) {
    // State restarts for each channel, as the program clears its words per channel; k holds the
    // three coefficients.
    int lastByte = 0, lastDelta = 0, d1 = 0, d2 = 0, d3 = 0;
    int k[3] = {0, 0, 0};
    long long err[7] = {0, 0, 0, 0, 0, 0, 0};
    uint32_t n = 0;
    for (uint32_t i = c; i < size; i += channels, n++) {
      d3 = d2;
      d2 = lastDelta - d1;
      d1 = lastDelta;
      // guess is 8 * lastByte plus the coefficient-weighted deltas, shifted right by 3 as unsigned
      // and cut to 8 bits, like the program's Shr and And.
      int guess = int((uint32_t(8 * lastByte + k[0] * d1 + k[1] * d2 + k[2] * d3) >> 3) & 0xFF);
      int actual = block[i];
      uint8_t code = uint8_t(guess - actual);
      out.push_back(code);
      // lastDelta is the signed byte difference, so a step from 250 to 5 counts as +11.
      lastDelta = int8_t(uint8_t(actual - lastByte));
      lastByte = actual;
      // e is the signed code times 8. err[0] sums |e|, and for the k-th delta d the entries 2k+1
      // and 2k+2 sum |e - d| and |e + d|.
      int e = int8_t(code) * 8;
      const int candidates[7] = {e, e - d1, e + d1, e - d2, e + d2, e - d3, e + d3};
      for (int j = 0; j < 7; j++) err[j] += std::abs(candidates[j]);
      // n counts from 0, so the first sample also triggers a choice, matching the program's count
      // test before its increment.
      if (n % 32 == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++)
          if (uint32_t(err[j]) < uint32_t(err[best])) best = j;
        for (long long& v : err) v = 0;
        // Example: best 3 lowers k[1] and best 4 raises it. The limits keep each coefficient in
        // [-17, 16], the bounds the program tests.
        if (best > 0) {
          int& coef = k[(best - 1) / 2];
          if (best % 2 == 1) {
            if (coef >= -16) coef--;
          } else if (coef < 16) {
            coef++;
          }
        }
      }
    }
  }
  out.resize(size, 0);
  return out;
}

bool forgeCodeCrc(std::vector<uint8_t>& code, size_t bitOffset, int bitCount, uint32_t crc) {
  // Each free bit is one column of a uint64_t row, which caps bitCount at 64, and every free bit
  // must lie inside code.
  if (bitCount < 32 || bitCount > 64 || code.empty() || bitOffset + size_t(bitCount) > code.size() * 8) return false;
  auto setBit = [&](size_t bit, bool on) {
    // Bits count from the most significant bit of each byte: bit 0 is 0x80 of byte 0, and bit 9 is
    // 0x40 of byte 1.
    uint8_t m = uint8_t(0x80 >> (bit % 8));
    code[bit / 8] = on ? uint8_t(code[bit / 8] | m) : uint8_t(code[bit / 8] & ~m);
  };
  // Every CRC is taken after sealCode, so whatever sealing changes is part of each measured
  // effect.
  auto sealedCrc = [&]() {
    vmasm::sealCode(code);
    return crc32Of(code.data(), code.size());
  };
  // The sealed CRC is affine in the free bits: find each bit's effect, then solve over GF(2).
  for (int j = 0; j < bitCount; j++) setBit(bitOffset + size_t(j), false);
  // base is the sealed CRC with all free bits 0. Each effect is the change one bit causes alone,
  // so any choice of bits gives base XORed with the effects of its set bits.
  const uint32_t base = sealedCrc();
  uint32_t effect[64];
  for (int j = 0; j < bitCount; j++) {
    setBit(bitOffset + size_t(j), true);
    effect[j] = sealedCrc() ^ base;
    setBit(bitOffset + size_t(j), false);
  }
  // Rows: CRC bits; each row holds the coefficients of the free bits and the wanted value.
  uint64_t rows[32];
  uint32_t want = crc ^ base;
  for (int r = 0; r < 32; r++) {
    uint64_t row = 0;
    for (int j = 0; j < bitCount; j++)
      if ((effect[j] >> r) & 1) row |= uint64_t(1) << j;
    rows[r] = row;
  }
  uint8_t rhs[32];
  for (int r = 0; r < 32; r++) rhs[r] = uint8_t((want >> r) & 1);
  int pivotCol[32];
  int rank = 0;
  // Gauss-Jordan elimination clears each pivot column from every other row. With the non-pivot
  // bits left at 0, each pivot bit equals its row's rhs.
  for (int col = 0; col < bitCount && rank < 32; col++) {
    int found = -1;
    for (int r = rank; r < 32; r++)
      if ((rows[r] >> col) & 1) {
        found = r;
        break;
      }
    if (found < 0) continue;
    std::swap(rows[found], rows[rank]);
    std::swap(rhs[found], rhs[rank]);
    for (int r = 0; r < 32; r++)
      if (r != rank && ((rows[r] >> col) & 1)) {
        rows[r] ^= rows[rank];
        rhs[r] ^= rhs[rank];
      }
    pivotCol[rank++] = col;
  }
  // Rows past rank are zero in every column, so a set rhs there asks for 0 = 1 and no setting of
  // the bits reaches crc.
  for (int r = rank; r < 32; r++)
    if (rhs[r]) return false;
  for (int r = 0; r < rank; r++) setBit(bitOffset + size_t(pivotCol[r]), rhs[r] != 0);
  // The CRC is measured again to confirm the result after sealing.
  return sealedCrc() == crc;
}

namespace {

// Pairs a filter with the length and CRC32 the decoder recognises it by, and with the program kind
// assembled for it.
struct CodeSpec {
  StandardFilter filter;
  uint32_t length;
  uint32_t crc;
  filterprog::Kind kind;
};
const CodeSpec kCodeSpecs[] = {
    {StandardFilter::E8, 53, 0xAD576887u, filterprog::Kind::E8},
    {StandardFilter::E8E9, 57, 0x3CD7E57Eu, filterprog::Kind::E8E9},
    {StandardFilter::Itanium, 120, 0x3769893Fu, filterprog::Kind::Itanium},
    {StandardFilter::Rgb, 149, 0x1C2C5DC8u, filterprog::Kind::Rgb},
    {StandardFilter::Audio, 216, 0xBC85E701u, filterprog::Kind::Audio},
    {StandardFilter::Delta, 29, 0x0E06077Du, filterprog::Kind::Delta},
    {StandardFilter::Upcase, 40, 0x46B9C560u, filterprog::Kind::Upcase},
    {StandardFilter::X64, 216, 0x64E8F11Eu, filterprog::Kind::X64}};
constexpr int kPatchBytes = 6;  // free static-data bytes that take the CRC adjustment

struct BuiltCode {
  std::vector<uint8_t> bytes;
  bool isProgram = false;
};

// If finish returns exactly spec.length bytes and the free bits can reach spec.crc, the real
// program is used. Otherwise a lone Ret with the same static data takes its place, and isProgram
// stays false.
BuiltCode buildCode(const CodeSpec& spec) {
  BuiltCode out;
  vmasm::Assembler program = filterprog::assemble(spec.kind);
  program.setStaticData(std::vector<uint8_t>(kPatchBytes, 0));
  std::vector<uint8_t> code = program.finish(spec.length);
  size_t patchAt = program.staticDataBitOffset();
  if (code.size() == spec.length && forgeCodeCrc(code, patchAt, kPatchBytes * 8, spec.crc)) {
    out.bytes = code;
    out.isProgram = true;
    return out;
  }
  // The program does not fit: a bare return carries the adjustment instead.
  vmasm::Assembler bare;
  bare.op(vmasm::Op::Ret);
  bare.setStaticData(std::vector<uint8_t>(kPatchBytes, 0));
  code = bare.finish(spec.length);
  forgeCodeCrc(code, bare.staticDataBitOffset(), kPatchBytes * 8, spec.crc);
  out.bytes = code;
  return out;
}

const BuiltCode& builtCode(StandardFilter filter) {
  // Slots are indexed by the enum's value, and slots with no spec, such as 0, stay empty.
  // call_once builds all eight entries on the first call from any thread, and the & 15 keeps any
  // value inside the array.
  static BuiltCode codes[16];
  static std::once_flag once;
  std::call_once(once, [] {
    for (const CodeSpec& spec : kCodeSpecs) codes[int(spec.filter)] = buildCode(spec);
  });
  return codes[int(filter) & 15];
}

}  // namespace

const std::vector<uint8_t>& standardFilterCode(StandardFilter filter) { return builtCode(filter).bytes; }

bool standardFilterCodeIsProgram(StandardFilter filter) { return builtCode(filter).isProgram; }

}  // namespace filters
