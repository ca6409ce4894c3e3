// CBC decryption with the x86 AES instructions. Only this file is compiled for them (by function
// attribute); the decryptor calls it only when the processor has them. CBC decryption has no
// chain between the block decryptions, so eight blocks go through the rounds together to keep
// the instruction pipeline full.
#include "crypt/aes_core.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

__attribute__((target("aes,sse2"))) void aesDecryptCbcAesNi(const uint8_t decryptionKeys[kAesRoundKeyBytes],
                                                             uint8_t iv[16], uint8_t* data, size_t blockCount) {
  __m128i k[11];
  for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decryptionKeys + 16 * i));
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  __m128i* p = reinterpret_cast<__m128i*>(data);

  for (; blockCount >= 8; blockCount -= 8, p += 8) {
    __m128i c[8], x[8];
    for (int j = 0; j < 8; j++) {
      c[j] = _mm_loadu_si128(p + j);
      x[j] = _mm_xor_si128(c[j], k[0]);
    }
    for (int r = 1; r < 10; r++)
      for (int j = 0; j < 8; j++) x[j] = _mm_aesdec_si128(x[j], k[r]);
    for (int j = 0; j < 8; j++) x[j] = _mm_aesdeclast_si128(x[j], k[10]);
    _mm_storeu_si128(p, _mm_xor_si128(x[0], chain));
    for (int j = 1; j < 8; j++) _mm_storeu_si128(p + j, _mm_xor_si128(x[j], c[j - 1]));
    chain = c[7];
  }
  for (; blockCount > 0; blockCount--, p++) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i x = _mm_xor_si128(c, k[0]);
    for (int r = 1; r < 10; r++) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[10]);
    _mm_storeu_si128(p, _mm_xor_si128(x, chain));
    chain = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

#else

void aesDecryptCbcAesNi(const uint8_t decryptionKeys[kAesRoundKeyBytes], uint8_t iv[16], uint8_t* data,
                        size_t blockCount) {
  aesDecryptCbcPortable(decryptionKeys, iv, data, blockCount);
}

#endif
