// CRC-32 by carry-less multiplication: the data is folded 64 bytes at a time (256 bytes where the
// processor multiplies four lanes at once) and the remainder reduced with Barrett's method. Chosen at
// run time where the processor has the instructions.
#include "platform/crc32_clmul.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

namespace {
bool detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return ((ecx >> 1) & 1) && ((ecx >> 19) & 1) && ((edx >> 26) & 1);  // PCLMULQDQ, SSE4.1, SSE2
}

#if defined(__x86_64__)
// 512-bit registers with VPCLMULQDQ, and an operating system that saves them across switches.
bool detectWide() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !((ecx >> 27) & 1)) return false;  // OSXSAVE
  unsigned xcrLow = 0, xcrHigh = 0;
  __asm__ volatile("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  if ((xcrLow & 0xE6) != 0xE6) return false;  // SSE, AVX, opmask and both halves of the 512-bit state
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ((ebx >> 16) & 1) && ((ecx >> 10) & 1);  // AVX512F, VPCLMULQDQ
}
#endif
}  // namespace

// Decided once at start-up, before any thread of the packer can ask.
const bool clmulAvailable = detect();
#if defined(__x86_64__)
const bool wideAvailable = clmulAvailable && detectWide();
#endif

bool crcClmulAvailable() { return clmulAvailable; }

// One 128-bit lane folded forward by the distance in `k`, then the next data added.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Constants: x^n mod P for the folding distances (bit-reflected, shifted left by one), x^64 / P and P.

// Four lanes holding consecutive 16-byte pieces, folded into one and reduced; then the bytes left.
static __attribute__((target("pclmul,sse4.1"))) uint32_t finish(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                                         const unsigned char* p, size_t size) {
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x1f7011641LL, 0x1db710641LL);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  while (size >= 16) {
    x1 = fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_clmulepi64_si128(x1, k5, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // Barrett reduction to 32 bits.
  x2 = _mm_and_si128(x1, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  uint32_t folded = uint32_t(_mm_extract_epi32(x1, 1));
  return size ? crc32UpdateTable(folded, p, size) : folded;
}

#if defined(__x86_64__)
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i x, __m512i k, __m512i next) {
  __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

// At least 256 bytes: four 512-bit accumulators folded by 256 bytes, then into one by 64.
static __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t crc32Wide(uint32_t reg, const unsigned char* p,
                                                                              size_t size) {
  const __m512i k256 = _mm512_set_epi64(0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL,
                                        0x11542778aLL, 0x1322d1430LL, 0x11542778aLL);
  const __m512i k64 = _mm512_set_epi64(0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL,
                                       0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL);
  __m512i z1 = _mm512_loadu_si512(p);
  __m512i z2 = _mm512_loadu_si512(p + 64);
  __m512i z3 = _mm512_loadu_si512(p + 128);
  __m512i z4 = _mm512_loadu_si512(p + 192);
  z1 = _mm512_xor_si512(z1, _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(reg)));
  p += 256;
  size -= 256;
  while (size >= 256) {
    z1 = fold4(z1, k256, _mm512_loadu_si512(p));
    z2 = fold4(z2, k256, _mm512_loadu_si512(p + 64));
    z3 = fold4(z3, k256, _mm512_loadu_si512(p + 128));
    z4 = fold4(z4, k256, _mm512_loadu_si512(p + 192));
    p += 256;
    size -= 256;
  }
  z1 = fold4(z1, k64, z2);
  z1 = fold4(z1, k64, z3);
  z1 = fold4(z1, k64, z4);
  while (size >= 64) {
    z1 = fold4(z1, k64, _mm512_loadu_si512(p));
    p += 64;
    size -= 64;
  }
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, z1);
  return finish(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 32)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 48)), p, size);
}
#endif

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32Clmul(uint32_t reg, const unsigned char* p, size_t size) {
#if defined(__x86_64__)
  if (size >= 256 && wideAvailable) return crc32Wide(reg, p, size);
#endif
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);

  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(reg)));
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = fold(x1, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x2 = fold(x2, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x3 = fold(x3, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x4 = fold(x4, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    size -= 64;
  }
  return finish(x1, x2, x3, x4, p, size);
}

#else

bool crcClmulAvailable() { return false; }
uint32_t crc32Clmul(uint32_t reg, const unsigned char* p, size_t size) { return crc32UpdateTable(reg, p, size); }

#endif
