#include <cstdint>
#include <cstdlib>

#include "unpack/filter_machine.h"

// The standard filters, run natively. Loop bounds are computed in signed 64-bit arithmetic, so
// short blocks, huge channel counts or widths never reach outside filter memory.

namespace {

void storeResultStart(uint8_t* m, uint32_t start) { vmStore32(m + kFilterGlobalBase + kGlobalBlockStart, start); }

void runE8(uint8_t* m, const uint32_t* r, bool withE9) {
  uint32_t dataSize = r[4];
  if (dataSize >= kFilterGlobalBase) return;
  const int64_t limit = int64_t(dataSize) - 4;
  const uint32_t fileOffset = r[6];
  const uint32_t kAddressSpan = 0x1000000;
  for (int64_t pos = 0; pos < limit;) {
    uint8_t b = m[pos++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    uint32_t offset = uint32_t(pos) + fileOffset;
    int32_t addr = int32_t(vmLoad32(m + pos));
    if (addr < 0) {
      if (int32_t(uint32_t(addr) + offset) >= 0) vmStore32(m + pos, uint32_t(addr) + kAddressSpan);
    } else if (uint32_t(addr) < kAddressSpan) {
      vmStore32(m + pos, uint32_t(addr) - offset);
    }
    pos += 4;
  }
}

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

void runRgb(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  storeResultStart(m, dataSize);
  if (dataSize >= kTwoBufferLimit) return;
  const int64_t width = int64_t(r[0]) - 3;  // at least -3: "up" stays within the result area
  uint8_t* d = m + dataSize;
  const uint8_t* src = m;
  for (int64_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (int64_t i = c; i < int64_t(dataSize); i += 3) {
      uint32_t predicted = prev;
      if (i - width >= 3) {
        int up = d[i - width], upLeft = d[i - width - 3];
        int p = int(prev) + up - upLeft;
        int pa = std::abs(p - int(prev)), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? uint32_t(up) : uint32_t(upLeft);
      }
      prev = (predicted - *src++) & 0xFF;
      d[i] = uint8_t(prev);
    }
  }
  for (int64_t i = r[1]; i < int64_t(dataSize) - 2; i += 3) {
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

// Adapts the weights from the recorded samples of one group (1 to kAudioGroup entries). Kept out
// of line: inlined, its vector code takes the registers the per-byte loop needs.
__attribute__((noinline)) void adaptAudioWeights(const int16_t* v, const int16_t* e1, const int16_t* e2, const int16_t* e3,
                       uint32_t count, AudioWeights& w) {
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0;
  for (uint32_t j = 0; j < count; j++) s0 += uint32_t(std::abs(int(v[j])));
  for (uint32_t j = 0; j < count; j++) s1 += uint32_t(std::abs(int(v[j]) - e1[j]));
  for (uint32_t j = 0; j < count; j++) s2 += uint32_t(std::abs(int(v[j]) + e1[j]));
  for (uint32_t j = 0; j < count; j++) s3 += uint32_t(std::abs(int(v[j]) - e2[j]));
  for (uint32_t j = 0; j < count; j++) s4 += uint32_t(std::abs(int(v[j]) + e2[j]));
  for (uint32_t j = 0; j < count; j++) s5 += uint32_t(std::abs(int(v[j]) - e3[j]));
  for (uint32_t j = 0; j < count; j++) s6 += uint32_t(std::abs(int(v[j]) + e3[j]));
  const uint32_t sums[7] = {s0, s1, s2, s3, s4, s5, s6};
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
}

void runAudio(uint8_t* m, const uint32_t* r) {
  uint32_t dataSize = r[4];
  storeResultStart(m, dataSize);
  if (dataSize >= kTwoBufferLimit) return;
  uint32_t channels = r[0] < dataSize ? r[0] : dataSize;
  uint8_t* const d = m + dataSize;
  const uint8_t* src = m;
  // |v| stays below 1024 and every delta within +-255, so 16 bits hold them.
  int16_t v[kAudioGroup], e1[kAudioGroup], e2[kAudioGroup], e3[kAudioGroup];
  for (uint32_t c = 0; c < channels; c++) {
    uint32_t prevByte = 0;
    int prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
    AudioWeights w;
    // The first group is the channel's first sample alone; later ones hold kAudioGroup samples.
    uint32_t groupSize = 1, filled = 0;
    for (uint32_t i = c; i < dataSize; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = (uint32_t(int(8 * prevByte) + w.k1 * d1 + w.k2 * d2 + w.k3 * d3) >> 3) & 0xFF;
      uint32_t cur = *src++;
      uint32_t out = (predicted - cur) & 0xFF;
      d[i] = uint8_t(out);
      prevDelta = int8_t(uint8_t(out - prevByte));
      prevByte = out;
      v[filled] = int16_t(int8_t(uint8_t(cur)) * 8);
      e1[filled] = int16_t(d1);
      e2[filled] = int16_t(d2);
      e3[filled] = int16_t(d3);
      if (++filled == groupSize) {
        adaptAudioWeights(v, e1, e2, e3, filled, w);
        filled = 0;
        groupSize = kAudioGroup;
      }
    }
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

void runStandardFilter(int kind, uint8_t* memory, const uint32_t registers[8]) {
  switch (kind) {
    case VmStdE8: runE8(memory, registers, false); break;
    case VmStdE8E9: runE8(memory, registers, true); break;
    case VmStdItanium: runItanium(memory, registers); break;
    case VmStdDelta: runDelta(memory, registers); break;
    case VmStdRgb: runRgb(memory, registers); break;
    case VmStdAudio: runAudio(memory, registers); break;
    case VmStdUpcase: runUpcase(memory, registers); break;
    default: break;
  }
}
