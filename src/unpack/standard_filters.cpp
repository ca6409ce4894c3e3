#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__) || defined(__i386__)
#include <emmintrin.h>
#define KIV_SSE2_PATHS 1
#endif

#include "crypt/cpu_features.h"
#include "unpack/filter_machine.h"

// The standard filters, run natively. Loop bounds are computed in signed 64-bit arithmetic, so
// short blocks, huge channel counts or widths never reach outside filter memory. Loops whose
// bounds come from the block size alone (below kFilterGlobalBase) keep their positions in the
// machine's own index width, 32 bits wide or 64.
//
// On x86 the filters have SSE2 paths, in functions compiled for SSE2 by attribute: always taken
// where the build assumes SSE2 (x86-64), and on 32-bit x86 where the processor has it. Both paths
// produce the same bytes.

namespace {

bool vectorsAllowed = true;

static_assert(kFilterGlobalBase < 0x40000000, "positions within a block fit 32 bits");
using CodePos = std::ptrdiff_t;

#if defined(KIV_SSE2_PATHS)
#define SSE2_FUNCTION __attribute__((target("sse2")))

bool sse2Usable() {
#if defined(__SSE2__)
  return vectorsAllowed;
#else
  return vectorsAllowed && cpuHasSse2();
#endif
}
#endif

void storeResultStart(uint8_t* m, uint32_t start) { vmStore32(m + kFilterGlobalBase + kGlobalBlockStart, start); }

// The 32-bit field at `p`, `offset` bytes into the image: the inverse of turning a relative
// target into an address, for targets within 2^24 bytes of the image start.
inline void restoreTarget(uint8_t* p, uint32_t offset) {
  const uint32_t kAddressSpan = 0x1000000;
  int32_t addr = int32_t(vmLoad32(p));
  if (addr < 0) {
    if (int32_t(uint32_t(addr) + offset) >= 0) vmStore32(p, uint32_t(addr) + kAddressSpan);
  } else if (uint32_t(addr) < kAddressSpan) {
    vmStore32(p, uint32_t(addr) - offset);
  }
}

#if defined(KIV_SSE2_PATHS)
// Sixteen bytes at a time from `pos` while they lie below `limit`, to the first position holding
// E8 (or E9): true there; false where the steps end without one.
SSE2_FUNCTION inline bool skipToE8(const uint8_t* m, CodePos& pos, CodePos limit, bool withE9) {
  const __m128i e8 = _mm_set1_epi8(char(0xE8)), e9 = _mm_set1_epi8(char(0xE9));
  for (; pos + 16 <= limit; pos += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos));
    __m128i found = _mm_cmpeq_epi8(bytes, e8);
    if (withE9) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, e9));
    unsigned mask = unsigned(_mm_movemask_epi8(found));
    if (mask) {
      pos += __builtin_ctz(mask);
      return true;
    }
  }
  return false;
}
#endif

// kVectors: with the SSE2 scan. Built once for each choice (the loop tests nothing per step),
// the vector one inside a function compiled for SSE2, so that the scan is inlined there.
template <bool kVectors>
__attribute__((always_inline)) inline void runE8(uint8_t* m, const uint32_t* r, bool withE9) {
  uint32_t dataSize = r[4];
  if (dataSize >= kFilterGlobalBase) return;
  const CodePos limit = CodePos(dataSize) - 4;
  const uint32_t fileOffset = r[6];
  for (CodePos pos = 0; pos < limit;) {
#if defined(KIV_SSE2_PATHS)
    if (kVectors && !skipToE8(m, pos, limit, withE9) && pos >= limit) break;
#endif
    uint8_t b = m[pos++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    restoreTarget(m + pos, uint32_t(pos) + fileOffset);
    pos += 4;
  }
}

constexpr bool isDataOpcode(uint8_t op) {
  switch (op) {
    case 0x03: case 0x2B: case 0x33: case 0x38: case 0x39: case 0x3A: case 0x3B:
    case 0x63: case 0x85: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8D:
      return true;
    default:
      return false;
  }
}

#if defined(KIV_SSE2_PATHS)
// A form of runX64 can start at `pos` only with E8 there, or with a RIP-relative ModRM byte
// (mod 00, r/m 101; also the 15 / 25 after FF) one or two bytes on: sixteen positions are ruled
// out at a time, most of them in code, while pos + 18 stays within `size`. True at the first
// position not ruled out; false where the steps end.
SSE2_FUNCTION inline bool skipToX64Start(const uint8_t* m, CodePos& pos, CodePos size) {
  const __m128i e8 = _mm_set1_epi8(char(0xE8)), ripMask = _mm_set1_epi8(char(0xC7)), rip = _mm_set1_epi8(0x05);
  for (; pos + 18 <= size; pos += 16) {
    __m128i at0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos));
    __m128i at1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos + 1));
    __m128i at2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos + 2));
    __m128i found = _mm_or_si128(_mm_cmpeq_epi8(at0, e8), _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(at1, ripMask), rip),
                                                                     _mm_cmpeq_epi8(_mm_and_si128(at2, ripMask), rip)));
    unsigned mask = unsigned(_mm_movemask_epi8(found));
    if (mask) {
      pos += __builtin_ctz(mask);
      return true;
    }
  }
  return false;
}
#endif

// x86-64: targets of calls (E8), of FF 15 / FF 25, and RIP-relative data operands of the common
// opcodes ([REX] op ModRM with mod 00, r/m 101). R0 = file offset of the image, R6 = of the block.
template <bool kVectors>
__attribute__((always_inline)) inline void runX64(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  if (dataSize >= kFilterGlobalBase) return;
  const CodePos size = CodePos(dataSize);
  const uint32_t origin = r[6] - r[0];
  // Bytes that can start none of the three forms (most of them) are passed over in a tight loop.
  static constexpr struct Starts {
    bool at[256];
    constexpr Starts() : at() {
      at[0xE8] = at[0xFF] = true;
      for (int i = 0x40; i <= 0x4F; i++) at[i] = true;
      for (int i = 0; i < 256; i++) at[i] = at[i] || isDataOpcode(uint8_t(i));
    }
  } kStarts;
  for (CodePos pos = 0; pos + 5 <= size;) {
#if defined(KIV_SSE2_PATHS)
    if (kVectors && !skipToX64Start(m, pos, size) && pos + 5 > size) break;
#endif
    if (!kStarts.at[m[pos]]) {
      pos++;
      continue;
    }
    const uint8_t b = m[pos];
    CodePos field;
    if (b == 0xE8) {
      field = pos + 1;
    } else if (b == 0xFF) {
      if (pos + 6 > size || (m[pos + 1] != 0x15 && m[pos + 1] != 0x25)) {
        pos++;
        continue;
      }
      field = pos + 2;
    } else {
      CodePos q = (b & 0xF0) == 0x40 ? pos + 1 : pos;
      if (q + 6 > size || !isDataOpcode(m[q]) || (m[q + 1] & 0xC7) != 0x05) {
        pos++;
        continue;
      }
      field = q + 2;
    }
    restoreTarget(m + field, origin + uint32_t(field));
    pos = field + 4;
  }
}

void runCodeFilterPortable(int kind, uint8_t* m, const uint32_t* r) {
  if (kind == VmStdX64) runX64<false>(m, r);
  else runE8<false>(m, r, kind == VmStdE8E9);
}

#if defined(KIV_SSE2_PATHS)
SSE2_FUNCTION void runCodeFilterSse2(int kind, uint8_t* m, const uint32_t* r) {
  if (kind == VmStdX64) runX64<true>(m, r);
  else runE8<true>(m, r, kind == VmStdE8E9);
}
#endif

uint32_t bundleBits(const uint8_t* bundle, uint32_t bitPos, uint32_t bits) {
  return (vmLoad32(bundle + bitPos / 8) >> (bitPos & 7)) & ((1u << bits) - 1);
}

void setBundleBits(uint8_t* bundle, uint32_t bitPos, uint32_t bits, uint32_t value) {
  uint32_t shift = bitPos & 7, mask = ((1u << bits) - 1) << shift;
  uint32_t word = vmLoad32(bundle + bitPos / 8);
  vmStore32(bundle + bitPos / 8, (word & ~mask) | ((value << shift) & mask));
}

void runItanium(uint8_t* m, const uint32_t* r) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t dataSize = r[4];
  if (dataSize >= kFilterGlobalBase) return;
  uint32_t fileOffset = r[6] >> 4;
  for (int64_t pos = 0; pos < int64_t(dataSize) - 21; pos += 16, fileOffset++) {
    uint8_t* bundle = m + pos;
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint8_t slots = kSlotMasks[t];
    for (uint32_t s = 0; s < 3; s++) {
      if (!(slots & (1u << s))) continue;
      uint32_t p = s * 41 + 5;
      if (bundleBits(bundle, p + 37, 4) != 5) continue;
      uint32_t v = bundleBits(bundle, p + 13, 20);
      setBundleBits(bundle, p + 13, 20, (v - fileOffset) & 0xFFFFF);
    }
  }
}

constexpr uint32_t kTwoBufferLimit = 0x1E000;  // source and result must both fit below the global area

void runDelta(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  storeResultStart(m, dataSize);
  if (dataSize >= kTwoBufferLimit) return;
  uint32_t channels = r[0] < dataSize ? r[0] : dataSize;
  const uint8_t* src = m;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t dst = dataSize + c; dst < 2 * dataSize; dst += channels) m[dst] = prev = uint8_t(prev - *src++);
  }
}

// The colour predictor of one byte: whichever of left, up and up-left is nearest to
// left + up - upLeft. Up is `width` bytes back, which must be at least 3.
inline uint32_t rgbPaeth(uint32_t prev, const uint8_t* up) {
  int u = up[0], ul = up[-3];
  int p = int(prev) + u - ul;
  int pa = std::abs(p - int(prev)), pb = std::abs(p - u), pc = std::abs(p - ul);
  // Selected by masks, not branches: on image data the choice is close to random.
  uint32_t upMask = 0u - uint32_t(pb <= pc);
  uint32_t other = (uint32_t(u) & upMask) | (uint32_t(ul) & ~upMask);
  uint32_t prevMask = 0u - uint32_t((pa <= pb) & (pa <= pc));
  return (prev & prevMask) | (other & ~prevMask);
}

// Left alone in the first row (up to byte width + 2), the full predictor after it.
inline uint32_t rgbPredict(uint32_t prev, const uint8_t* d, int64_t i, int64_t width) {
  return i - width < 3 ? prev : rgbPaeth(prev, d + i - width);
}

#if defined(KIV_SSE2_PATHS)
// The three channels' sources and their last bytes, as the pixel loops of runRgb pass them on.
struct RgbChannels {
  const uint8_t *s0, *s1, *s2;
  uint32_t p0, p1, p2;
};

// runRgb's pixels from `i` on (after the first row), one per step, the three channels in 16-bit
// lanes. Each step stores four bytes: the fourth belongs to the next pixel, which stores it
// again, so the loop stops a byte early. Returns where it stopped.
SSE2_FUNCTION inline CodePos rgbPixelsSse2(uint8_t* d, CodePos i, CodePos size, CodePos width, RgbChannels& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i byteMask = _mm_set1_epi16(0xFF);
  const uint8_t *s0 = c.s0, *s1 = c.s1, *s2 = c.s2;
  __m128i prev = _mm_setr_epi16(short(c.p0), short(c.p1), short(c.p2), 0, 0, 0, 0, 0);
  auto absolute = [&](__m128i x) SSE2_FUNCTION { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
  for (; i + 3 < size; i += 3) {
    // Up-left and up: the 8 bytes from 3 before up (two beyond the pixel are read, not used).
    __m128i upLeft = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i - width - 3)), zero);
    __m128i up = _mm_srli_si128(upLeft, 6);
    __m128i sources = _mm_insert_epi16(_mm_cvtsi32_si128(int(uint32_t(*s0++) | uint32_t(*s1++) << 16)), *s2++, 2);
    __m128i a = _mm_sub_epi16(up, upLeft), b = _mm_sub_epi16(prev, upLeft);
    __m128i pa = absolute(a), pb = absolute(b), pc = absolute(_mm_add_epi16(a, b));
    __m128i notPrev = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    __m128i takeUpLeft = _mm_cmpgt_epi16(pb, pc);
    __m128i other = _mm_or_si128(_mm_andnot_si128(takeUpLeft, up), _mm_and_si128(takeUpLeft, upLeft));
    __m128i predicted = _mm_or_si128(_mm_andnot_si128(notPrev, prev), _mm_and_si128(notPrev, other));
    prev = _mm_and_si128(_mm_sub_epi16(predicted, sources), byteMask);
    uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(prev, prev)));
    std::memcpy(d + i, &bytes, 4);
  }
  c.s0 = s0, c.s1 = s1, c.s2 = s2;
  c.p0 = uint32_t(_mm_extract_epi16(prev, 0));
  c.p1 = uint32_t(_mm_extract_epi16(prev, 1));
  c.p2 = uint32_t(_mm_extract_epi16(prev, 2));
  return i;
}
#endif

void runRgb(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  storeResultStart(m, dataSize);
  if (dataSize >= kTwoBufferLimit) return;
  const int64_t width = int64_t(r[0]) - 3;  // at least -3: "up" stays within the result area
  uint8_t* d = m + dataSize;
  const uint8_t* src = m;
  const int64_t size = dataSize;
  if (width >= 3 && width % 3 == 0) {
    // Up and up-left are earlier bytes of the same channel, so the three channels can go pixel by
    // pixel, their prediction chains side by side, and read exactly what one channel after the
    // other would.
    const uint8_t* s0 = src;
    const uint8_t* s1 = s0 + (size + 2) / 3;
    const uint8_t* s2 = s1 + (size + 1) / 3;
    uint32_t p0 = 0, p1 = 0, p2 = 0;
    int64_t i = 0;
    // In the first row every channel takes its left neighbour; all three reach the second row at
    // the same pixel, as width is a multiple of 3.
    for (; i + 2 < size && i < width + 3; i += 3) {
      d[i] = uint8_t(p0 = (p0 - *s0++) & 0xFF);
      d[i + 1] = uint8_t(p1 = (p1 - *s1++) & 0xFF);
      d[i + 2] = uint8_t(p2 = (p2 - *s2++) & 0xFF);
    }
#if defined(KIV_SSE2_PATHS)
    if (sse2Usable() && width < size) {  // else no pixel is past the first row: nothing to do
      RgbChannels c{s0, s1, s2, p0, p1, p2};
      i = rgbPixelsSse2(d, CodePos(i), CodePos(size), CodePos(width), c);
      s0 = c.s0, s1 = c.s1, s2 = c.s2;
      p0 = c.p0, p1 = c.p1, p2 = c.p2;
    }
#endif
    for (; i + 2 < size; i += 3) {
      const uint8_t* up = d + i - width;
      p0 = (rgbPaeth(p0, up) - *s0++) & 0xFF;
      p1 = (rgbPaeth(p1, up + 1) - *s1++) & 0xFF;
      p2 = (rgbPaeth(p2, up + 2) - *s2++) & 0xFF;
      d[i] = uint8_t(p0);
      d[i + 1] = uint8_t(p1);
      d[i + 2] = uint8_t(p2);
    }
    if (i < size) d[i] = uint8_t((rgbPredict(p0, d, i, width) - *s0) & 0xFF);
    if (i + 1 < size) d[i + 1] = uint8_t((rgbPredict(p1, d, i + 1, width) - *s1) & 0xFF);
  } else {
    for (int64_t c = 0; c < 3; c++) {
      uint32_t prev = 0;
      for (int64_t i = c; i < size; i += 3) {
        prev = (rgbPredict(prev, d, i, width) - *src++) & 0xFF;
        d[i] = uint8_t(prev);
      }
    }
  }
  for (CodePos i = CodePos(r[1] < dataSize ? r[1] : dataSize); i < CodePos(size) - 2; i += 3) {
    d[i] = uint8_t(d[i] + d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] + d[i + 1]);
  }
}

// The audio predictor adapts its three weights every 32 samples from the error sums of seven
// candidate weight changes. The sums are kept out of the per-byte loop, which is one long chain
// of dependent steps: the loop only records each sample's inputs, and the sums of a whole group
// are taken at its end in short independent loops the compiler can vectorise.
constexpr uint32_t kAudioGroup = 32;

struct AudioWeights {
  int k1 = 0, k2 = 0, k3 = 0;
};

#if defined(KIV_SSE2_PATHS)
// audioErrorSums for a whole group, in 16-bit lanes: a lane adds 4 values below 1280, a whole sum
// stays below 32 * 1280 < 65536.
SSE2_FUNCTION inline void audioGroupSumsSse2(const int16_t* v, const int16_t* e1, const int16_t* e2, const int16_t* e3,
                                             uint32_t sums[7]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[7];
  for (__m128i& a : acc) a = zero;
  auto absAdd = [&](__m128i& a, __m128i x) SSE2_FUNCTION {
    a = _mm_add_epi16(a, _mm_max_epi16(x, _mm_sub_epi16(zero, x)));
  };
  for (uint32_t j = 0; j < kAudioGroup; j += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e1 + j));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e2 + j));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e3 + j));
    absAdd(acc[0], x);
    absAdd(acc[1], _mm_sub_epi16(x, a));
    absAdd(acc[2], _mm_add_epi16(x, a));
    absAdd(acc[3], _mm_sub_epi16(x, b));
    absAdd(acc[4], _mm_add_epi16(x, b));
    absAdd(acc[5], _mm_sub_epi16(x, c));
    absAdd(acc[6], _mm_add_epi16(x, c));
  }
  // Widen each accumulator to four 32-bit sums, then transpose-add them into sums[0..6].
  const __m128i ones = _mm_set1_epi16(1);
  __m128i w[8];
  for (int i = 0; i < 7; i++) w[i] = _mm_madd_epi16(acc[i], ones);
  w[7] = zero;
  __m128i pairs[4];
  for (int i = 0; i < 4; i++) {
    pairs[i] = _mm_add_epi32(_mm_unpacklo_epi32(w[2 * i], w[2 * i + 1]), _mm_unpackhi_epi32(w[2 * i], w[2 * i + 1]));
  }
  alignas(16) uint32_t total[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(total),
                  _mm_add_epi32(_mm_unpacklo_epi64(pairs[0], pairs[1]), _mm_unpackhi_epi64(pairs[0], pairs[1])));
  _mm_store_si128(reinterpret_cast<__m128i*>(total + 4),
                  _mm_add_epi32(_mm_unpacklo_epi64(pairs[2], pairs[3]), _mm_unpackhi_epi64(pairs[2], pairs[3])));
  for (int i = 0; i < 7; i++) sums[i] = total[i];
}
#endif

// Error sums of the seven candidates over a group: |v|, |v - e1|, |v + e1|, ... |v + e3|.
// `vectors`: the SSE2 path may be taken (decided once per block).
void audioErrorSums(const int16_t* v, const int16_t* e1, const int16_t* e2, const int16_t* e3, uint32_t count,
                    uint32_t sums[7], bool vectors) {
#if defined(KIV_SSE2_PATHS)
  if (count == kAudioGroup && vectors) {
    audioGroupSumsSse2(v, e1, e2, e3, sums);
    return;
  }
#endif
  for (int i = 0; i < 7; i++) sums[i] = 0;
  for (uint32_t j = 0; j < count; j++) {
    int x = v[j];
    sums[0] += uint32_t(std::abs(x));
    sums[1] += uint32_t(std::abs(x - e1[j]));
    sums[2] += uint32_t(std::abs(x + e1[j]));
    sums[3] += uint32_t(std::abs(x - e2[j]));
    sums[4] += uint32_t(std::abs(x + e2[j]));
    sums[5] += uint32_t(std::abs(x - e3[j]));
    sums[6] += uint32_t(std::abs(x + e3[j]));
  }
}

// Adapts the weights from the recorded samples of one group (1 to kAudioGroup entries). Kept out
// of line: inlined, its vector code takes the registers the per-byte loop needs.
__attribute__((noinline)) AudioWeights adaptAudioWeights(const int16_t* v, const int16_t* e1, const int16_t* e2,
                                                         const int16_t* e3, uint32_t count, AudioWeights w,
                                                         bool vectors) {
  uint32_t sums[7];
  audioErrorSums(v, e1, e2, e3, count, sums, vectors);
  uint32_t best = 0;
  for (uint32_t j = 1; j < 7; j++)
    if (sums[j] < sums[best]) best = j;
  switch (best) {
    case 1: if (w.k1 >= -16) w.k1--; break;
    case 2: if (w.k1 < 16) w.k1++; break;
    case 3: if (w.k2 >= -16) w.k2--; break;
    case 4: if (w.k2 < 16) w.k2++; break;
    case 5: if (w.k3 >= -16) w.k3--; break;
    case 6: if (w.k3 < 16) w.k3++; break;
    default: break;
  }
  return w;
}

// One channel's predictor state. A sample's output feeds the next sample's prediction, a chain of
// about ten dependent steps.
struct AudioPredictor {
  uint32_t prevByte = 0;
  int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;

  inline uint32_t next(uint32_t cur, const AudioWeights& w) {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    uint32_t predicted = (uint32_t(int(8 * prevByte) + w.k1 * d1 + w.k2 * d2 + w.k3 * d3) >> 3) & 0xFF;
    uint32_t out = (predicted - cur) & 0xFF;
    prevDelta = int8_t(uint8_t(out - prevByte));
    prevByte = out;
    return out;
  }
};

// The inputs of the error sums for the samples of one group.
struct AudioGroup {
  // |v| stays below 1025 and every delta within +-255, so 16 bits hold them.
  alignas(16) int16_t v[kAudioGroup];
  alignas(16) int16_t e1[kAudioGroup];
  alignas(16) int16_t e2[kAudioGroup];
  alignas(16) int16_t e3[kAudioGroup];

  inline void record(uint32_t at, uint32_t cur, const AudioPredictor& p) {
    v[at] = int16_t(int8_t(uint8_t(cur)) * 8);
    e1[at] = int16_t(p.d1);
    e2[at] = int16_t(p.d2);
    e3[at] = int16_t(p.d3);
  }
};

// The first group of a channel is its first sample alone; later ones hold kAudioGroup samples.
// Weights adapt at the end of each group; a group cut short by the channel's end adapts nothing
// that is ever used.
void runAudioChannel(const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t stride, bool vectors) {
  AudioPredictor p;
  AudioWeights w;
  AudioGroup g;
  uint32_t groupSize = 1, filled = 0;
  for (uint32_t n = 0; n < count; n++) {
    uint32_t cur = src[n];
    dst[size_t(n) * stride] = uint8_t(p.next(cur, w));
    g.record(filled, cur, p);
    if (++filled == groupSize) {
      w = adaptAudioWeights(g.v, g.e1, g.e2, g.e3, filled, w, vectors);
      filled = 0;
      groupSize = kAudioGroup;
    }
  }
}

// Two neighbouring channels in step, so that their chains overlap. Channel a has countB or
// countB + 1 samples; b's samples follow a's in the source.
void runAudioPair(const uint8_t* srcA, const uint8_t* srcB, uint8_t* dst, uint32_t countA, uint32_t countB,
                  uint32_t stride, bool vectors) {
  AudioPredictor a, b;
  AudioWeights wa, wb;
  AudioGroup ga, gb;
  uint32_t groupSize = 1, filled = 0;
  uint32_t n = 0;
  for (; n < countB; n++) {
    uint32_t curA = srcA[n], curB = srcB[n];
    uint8_t* out = dst + size_t(n) * stride;
    out[0] = uint8_t(a.next(curA, wa));
    out[1] = uint8_t(b.next(curB, wb));
    ga.record(filled, curA, a);
    gb.record(filled, curB, b);
    if (++filled == groupSize) {
      wa = adaptAudioWeights(ga.v, ga.e1, ga.e2, ga.e3, filled, wa, vectors);
      wb = adaptAudioWeights(gb.v, gb.e1, gb.e2, gb.e3, filled, wb, vectors);
      filled = 0;
      groupSize = kAudioGroup;
    }
  }
  if (n < countA) dst[size_t(n) * stride] = uint8_t(a.next(srcA[n], wa));  // a's last sample
}

void runAudio(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  storeResultStart(m, dataSize);
  if (dataSize >= kTwoBufferLimit) return;
  uint32_t channels = r[0] < dataSize ? r[0] : dataSize;
  uint8_t* const d = m + dataSize;
#if defined(KIV_SSE2_PATHS)
  const bool vectors = sse2Usable();
#else
  const bool vectors = false;
#endif
  // The source holds each channel's samples in a row; channel c has ceil((dataSize - c) / channels).
  const uint8_t* src = m;
  for (uint32_t c = 0; c < channels; c += 2) {
    uint32_t countA = (dataSize - c + channels - 1) / channels;
    if (c + 1 == channels) {
      runAudioChannel(src, d + c, countA, channels, vectors);
      break;
    }
    uint32_t countB = (dataSize - c - 1 + channels - 1) / channels;
    runAudioPair(src, src + countA, d + c, countA, countB, channels, vectors);
    src += countA + countB;
  }
}

void runUpcase(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  if (dataSize >= kTwoBufferLimit) return;
  uint32_t src = 0, dst = dataSize;
  while (src < dataSize) {
    uint8_t b = m[src++];
    if (b == 2) {
      b = m[src++];  // at most m[dataSize]: inside memory
      if (b != 2) b = uint8_t(b - 32);
    }
    m[dst++] = b;
  }
  vmStore32(m + kFilterGlobalBase + kGlobalBlockLength, dst - dataSize);
  storeResultStart(m, dataSize);
}

}  // namespace

void allowStandardFilterVectors(bool allow) { vectorsAllowed = allow; }

void runStandardFilter(int kind, uint8_t* memory, const uint32_t registers[8]) {
  switch (kind) {
    case VmStdE8:
    case VmStdE8E9:
    case VmStdX64:
#if defined(KIV_SSE2_PATHS)
      if (sse2Usable()) {
        runCodeFilterSse2(kind, memory, registers);
        break;
      }
#endif
      runCodeFilterPortable(kind, memory, registers);
      break;
    case VmStdItanium: runItanium(memory, registers); break;
    case VmStdDelta: runDelta(memory, registers); break;
    case VmStdRgb: runRgb(memory, registers); break;
    case VmStdAudio: runAudio(memory, registers); break;
    case VmStdUpcase: runUpcase(memory, registers); break;
    default: break;
  }
}
