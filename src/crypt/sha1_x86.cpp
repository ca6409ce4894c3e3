// SHA-1 block compression with the x86 SHA extensions. Only this file is compiled for them (by
// function attribute); sha1CompressBlocks calls it only when the processor has them.
#include "crypt/sha1.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

// Four rounds per group g (0..19); the four message registers hold groups g..g+3 in turn.
// Group g's words, for g >= 4: sha1msg2(sha1msg1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]).
#define SHA_GROUP(g, f, m0, m1, m2, m3)                                                   \
  if ((g) >= 4) m0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m0, m1), m2), m3); \
  e = (g) == 0 ? _mm_add_epi32(e, m0) : _mm_sha1nexte_epu32(prev, m0);                     \
  prev = abcd;                                                                              \
  abcd = _mm_sha1rnds4_epu32(abcd, e, f);

namespace {

// After the last group the message registers hold W[64..79], which the in-place form stores
// back into the block (word k as a little-endian W[64 + k]).
template <bool kWriteBack>
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void compress(uint32_t state[5], uint8_t* blocks,
                                                                                 size_t blockCount) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blockCount > 0; blockCount--, blocks += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    __m128i* in = reinterpret_cast<__m128i*>(blocks);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);
    __m128i e = e0, prev = abcd;
    SHA_GROUP(0, 0, m0, m1, m2, m3)
    SHA_GROUP(1, 0, m1, m2, m3, m0)
    SHA_GROUP(2, 0, m2, m3, m0, m1)
    SHA_GROUP(3, 0, m3, m0, m1, m2)
    SHA_GROUP(4, 0, m0, m1, m2, m3)
    SHA_GROUP(5, 1, m1, m2, m3, m0)
    SHA_GROUP(6, 1, m2, m3, m0, m1)
    SHA_GROUP(7, 1, m3, m0, m1, m2)
    SHA_GROUP(8, 1, m0, m1, m2, m3)
    SHA_GROUP(9, 1, m1, m2, m3, m0)
    SHA_GROUP(10, 2, m2, m3, m0, m1)
    SHA_GROUP(11, 2, m3, m0, m1, m2)
    SHA_GROUP(12, 2, m0, m1, m2, m3)
    SHA_GROUP(13, 2, m1, m2, m3, m0)
    SHA_GROUP(14, 2, m2, m3, m0, m1)
    SHA_GROUP(15, 3, m3, m0, m1, m2)
    SHA_GROUP(16, 3, m0, m1, m2, m3)
    SHA_GROUP(17, 3, m1, m2, m3, m0)
    SHA_GROUP(18, 3, m2, m3, m0, m1)
    SHA_GROUP(19, 3, m3, m0, m1, m2)
    e0 = _mm_sha1nexte_epu32(prev, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
    if (kWriteBack) {
      _mm_storeu_si128(in, _mm_shuffle_epi32(m0, 0x1B));
      _mm_storeu_si128(in + 1, _mm_shuffle_epi32(m1, 0x1B));
      _mm_storeu_si128(in + 2, _mm_shuffle_epi32(m2, 0x1B));
      _mm_storeu_si128(in + 3, _mm_shuffle_epi32(m3, 0x1B));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void sha1CompressBlocksSha(uint32_t state[5], const uint8_t* blocks,
                                                                          size_t blockCount) {
  compress<false>(state, const_cast<uint8_t*>(blocks), blockCount);
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha1TransformInPlaceSha(uint32_t state[5], uint8_t block[64]) {
  compress<true>(state, block, 1);
}

#else

void sha1CompressBlocksSha(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
  sha1CompressBlocksPortable(state, blocks, blockCount);
}

void sha1TransformInPlaceSha(uint32_t state[5], uint8_t block[64]) { sha1TransformInPlacePortable(state, block); }

#endif
