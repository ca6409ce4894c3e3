/*
 * Implements SHA-1 in three parts: a portable compression (unrolled, or a loop in builds for
 * size); dispatch to the SHA-instruction form when cpuHasShaInstructions() is true; and the
 * streaming sequence sha1Init, sha1Update, sha1Final over a Sha1Context. sha1Update compresses
 * through the context's staging buffer. With handsOff false it also transforms whole blocks of the
 * caller's data in place through sha1Transform. sha1Final pads one byte per sha1Update call, so
 * every padding block is compressed from the staging buffer, then returns the state and wipes the
 * context and the stack area the transforms used.
 */
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "crypt/secure_wipe.h"

namespace {

// n must stay in 1..31, since a 32-bit shift by 32 is undefined; callers pass 1, 5 and 30.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 reads message words most significant byte first.
inline uint32_t loadBigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The in-place transform writes its schedule words back least significant byte first.
inline void storeLittleEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The schedule lives in 16 words: W[t] is kept in w[t % 16], so after the last step w holds
// W[64..79].
#define SHA1_W(t) (w[(t) & 15] = rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// A step adds the rotated a, the round function, the constant and the schedule word into e and
// rotates b by 30; because the caller rotates the names, that e serves as the next a.
#define SHA1_STEP(a, b, c, d, e, f, k, wt) \
  e += rol(a, 5) + (f) + (k) + (wt);       \
  b = rol(b, 30);
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (b ^ c ^ d)
#define F3(b, c, d) (((b | c) & d) | (b & c))
#define R0(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F1(b, c, d), 0x5A827999u, w[t])
// From step 16 on, W[t] comes from W[t-3], W[t-8], W[t-14] and W[t-16], which sit in w at (t+13),
// (t+8), (t+2) and t modulo 16.
#define R1(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F1(b, c, d), 0x5A827999u, SHA1_W(t))
#define R2(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F2(b, c, d), 0x6ED9EBA1u, SHA1_W(t))
#define R3(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F3(b, c, d), 0x8F1BBCDCu, SHA1_W(t))
#define R4(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, F2(b, c, d), 0xCA62C1D6u, SHA1_W(t))

// Five steps with the working variables rotated by name instead of by moves.
#define FIVE(R, t)           \
  R(a, b, c, d, e, (t));     \
  R(e, a, b, c, d, (t) + 1); \
  R(d, e, a, b, c, (t) + 2); \
  R(c, d, e, a, b, (t) + 3); \
  R(b, c, d, e, a, (t) + 4);

}  // namespace

// The 80 steps as one loop: a tenth of the unrolled code, for builds made for size. The schedule
// words end in w exactly as in the unrolled form.
void sha1CompressCompact(uint32_t state[5], uint32_t w[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; t++) {
    // The slot SHA1_W overwrites held W[t-16], which no later step reads.
    uint32_t wt = t < 16 ? w[t] : SHA1_W(t);
    uint32_t f, k;
    // Step ranges: 0..19 choose, 20..39 parity, 40..59 majority, 60..79 parity again with its own
    // constant.
    if (t < 20) {
      f = F1(b, c, d);
      k = 0x5A827999u;
    } else if (t < 40 || t >= 60) {
      f = F2(b, c, d);
      k = t < 40 ? 0x6ED9EBA1u : 0xCA62C1D6u;
    } else {
      f = F3(b, c, d);
      k = 0x8F1BBCDCu;
    }
    uint32_t next = rol(a, 5) + f + k + wt + e;
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = next;
  }
  // Feed-forward: the block's result is added to the incoming state.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

namespace {

#if defined(__OPTIMIZE_SIZE__)
inline void compressOne(uint32_t state[5], uint32_t w[16]) { sha1CompressCompact(state, w); }
#else
// Not inlined: both portable forms share one copy of the 80 unrolled steps.
__attribute__((noinline)) void compressOne(uint32_t state[5], uint32_t w[16]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // Steps 0..15 use the loaded words unchanged; steps 16..19 start building the schedule in w.
  FIVE(R0, 0) FIVE(R0, 5) FIVE(R0, 10)
  R0(a, b, c, d, e, 15) R1(e, a, b, c, d, 16) R1(d, e, a, b, c, 17) R1(c, d, e, a, b, 18) R1(b, c, d, e, a, 19)
  FIVE(R2, 20) FIVE(R2, 25) FIVE(R2, 30) FIVE(R2, 35)
  FIVE(R3, 40) FIVE(R3, 45) FIVE(R3, 50) FIVE(R3, 55)
  FIVE(R4, 60) FIVE(R4, 65) FIVE(R4, 70) FIVE(R4, 75)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}
#endif

// The schedule words of the last transforms stay on the stack; the final step clears the stack
// area the transforms used.
__attribute__((noinline)) void wipeTransformStack() {
  uint8_t area[512];
  secureWipe(area, sizeof area);
}

}  // namespace

// w is a local copy, so the caller's blocks are only read.
void sha1CompressBlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
  uint32_t w[16];
  for (; blockCount > 0; blockCount--, blocks += 64) {
    for (int i = 0; i < 16; i++) w[i] = loadBigEndian(blocks + 4 * i);
    compressOne(state, w);
  }
}

// Chosen on each call; the processor check behind it is cached after its first use.
void sha1CompressBlocks(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
  if (cpuHasShaInstructions())
    sha1CompressBlocksSha(state, blocks, blockCount);
  else
    sha1CompressBlocksPortable(state, blocks, blockCount);
}

void sha1TransformInPlacePortable(uint32_t state[5], uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = loadBigEndian(block + 4 * i);
  compressOne(state, w);
  // Example: afterwards the block's first four bytes hold W[64], least significant byte first.
  for (int i = 0; i < 16; i++) storeLittleEndian(block + 4 * i, w[i]);
}

void sha1Transform(uint32_t state[5], uint8_t block[64], bool handsOff) {
  if (handsOff) {
    sha1CompressBlocks(state, block, 1);
    return;
  }
  if (cpuHasShaInstructions())
    sha1TransformInPlaceSha(state, block);
  else
    sha1TransformInPlacePortable(state, block);
}

void sha1Init(Sha1Context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  context->countLow = 0;
  context->countHigh = 0;
}

void sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool handsOff) {
  // Bytes waiting in the staging buffer are the bit count over 8, modulo 64; 496 bits hashed means
  // 62 staged bytes.
  size_t staged = (context->countLow >> 3) & 63;
  // Adding in 64 bits carries from countLow into countHigh.
  const uint64_t bits = (uint64_t(context->countHigh) << 32 | context->countLow) + uint64_t(length) * 8;
  context->countLow = uint32_t(bits);
  context->countHigh = uint32_t(bits >> 32);
  size_t i = 0;
  // With 62 bytes staged and 5 new ones, 2 complete the buffer, which is compressed, and the other
  // 3 are staged again from offset 0.
  if (staged + length >= 64) {
    i = 64 - staged;
    std::memcpy(context->buffer + staged, data, i);
    // The staging buffer is the context's own, so it never needs the write-back.
    sha1CompressBlocks(context->state, context->buffer, 1);
    // Only the in-place branch writes to data, so data must be writable whenever handsOff is
    // false.
    if (handsOff) {
      const size_t whole = (length - i) / 64;
      sha1CompressBlocks(context->state, data + i, whole);
      i += whole * 64;
    } else {
      for (; i + 64 <= length; i += 64) sha1Transform(context->state, data + i, false);
    }
    staged = 0;
  }
  if (length > i) std::memcpy(context->buffer + staged, data + i, length - i);
}

void sha1Final(Sha1Context* context, uint32_t digest[5], bool handsOff) {
  // The length is captured before padding changes the count, big-endian as SHA-1 appends it.
  uint8_t countBytes[8];
  for (int i = 0; i < 4; i++) {
    countBytes[i] = uint8_t(context->countHigh >> (24 - 8 * i));
    countBytes[4 + i] = uint8_t(context->countLow >> (24 - 8 * i));
  }
  uint8_t pad = 0x80;
  sha1Update(context, &pad, 1, handsOff);
  // 448 modulo 512 leaves exactly 8 bytes for the count; after 3 message bytes and the 0x80, 52
  // zeros follow.
  while ((context->countLow & 511) != 448) {
    pad = 0;
    sha1Update(context, &pad, 1, handsOff);
  }
  sha1Update(context, countBytes, 8, handsOff);
  for (int i = 0; i < 5; i++) digest[i] = context->state[i];
  // Clears the staged message bytes; the stack wipe that follows clears schedule words left behind
  // by the transforms.
  secureWipe(context, sizeof *context);
  wipeTransformStack();
}
