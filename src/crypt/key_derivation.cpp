#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/secure_wipe.h"
#include "crypt/sha1.h"

namespace {

KeyCache cache;

constexpr int kRawBytes = 2 * (kPasswordUnits - 1) + kSaltBytes;

inline void roundNumberBytes(uint32_t round, uint8_t out[3]) {
  out[0] = uint8_t(round);
  out[1] = uint8_t(round >> 8);
  out[2] = uint8_t(round >> 16);
}

// The version-29 variant for buffers of 65 bytes or more: sha1Update transforms whole blocks
// of `raw` in place, and later rounds hash the changed bytes. Kept exactly as sha1Update does it.
void deriveInPlace(uint8_t* raw, size_t length, uint32_t keyWords[5], uint8_t aesIv[16]) {
  Sha1Context context;
  sha1Init(&context);
  for (uint32_t round = 0; round < uint32_t(kKeyDerivationRounds); round++) {
    sha1Update(&context, raw, length, false);
    uint8_t number[3];
    roundNumberBytes(round, number);
    sha1Update(&context, number, 3, false);
    if (round % kIvRoundStep == 0) {
      Sha1Context copy = context;
      uint32_t digest[5];
      sha1Final(&copy, digest, false);
      aesIv[round / kIvRoundStep] = uint8_t(digest[4]);
    }
  }
  sha1Final(&context, keyWords, false);
}

// In every other case the hashed buffer never changes, so the message is periodic: rounds of
// the same bytes that differ only in their round numbers. A chunk of whole rounds that is also a
// whole number of blocks is laid out once; per chunk only the round numbers are written, and
// the chunk is hashed as a batch of blocks.
constexpr size_t kMaxChunkBytes = 64 * (kRawBytes + 3);

// The digest of everything hashed so far: pads a copy of the state and the tail (< 64 bytes).
void finishCopy(const uint32_t state[5], const uint8_t* tail, size_t tailBytes, uint64_t totalBytes,
                uint32_t digest[5]) {
  uint8_t last[128] = {};
  std::memcpy(last, tail, tailBytes);
  last[tailBytes] = 0x80;
  const size_t blocks = tailBytes < 56 ? 1 : 2;
  const uint64_t bits = totalBytes * 8;
  for (int i = 0; i < 8; i++) last[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
  std::memcpy(digest, state, 5 * sizeof(uint32_t));
  sha1CompressBlocks(digest, last, blocks);
  secureWipe(last, sizeof last);
}

void deriveStreaming(const uint8_t* raw, size_t length, uint32_t keyWords[5], uint8_t aesIv[16]) {
  const size_t roundBytes = length + 3;
  size_t roundsPerChunk = 64;  // 64 / gcd(roundBytes, 64): a power of two, so it divides kIvRoundStep
  while (roundsPerChunk > 1 && roundBytes % (64 / roundsPerChunk * 2) == 0) roundsPerChunk /= 2;
  const size_t chunkBytes = roundsPerChunk * roundBytes;
  uint8_t chunk[kMaxChunkBytes];
  for (size_t r = 0; r < roundsPerChunk; r++) std::memcpy(chunk + r * roundBytes, raw, length);

  uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  for (uint32_t first = 0; first < uint32_t(kKeyDerivationRounds); first += uint32_t(roundsPerChunk)) {
    for (size_t r = 0; r < roundsPerChunk; r++) roundNumberBytes(first + uint32_t(r), chunk + r * roundBytes + length);
    if (first % kIvRoundStep == 0) {
      // The vector byte is taken after the first round of this chunk.
      uint32_t digest[5];
      std::memcpy(digest, state, sizeof digest);
      const size_t whole = roundBytes / 64;
      sha1CompressBlocks(digest, chunk, whole);
      finishCopy(digest, chunk + whole * 64, roundBytes - whole * 64, (uint64_t(first) + 1) * roundBytes, digest);
      aesIv[first / kIvRoundStep] = uint8_t(digest[4]);
    }
    sha1CompressBlocks(state, chunk, chunkBytes / 64);
  }
  // 262144 rounds are a whole number of chunks, so nothing is left over.
  finishCopy(state, chunk, 0, uint64_t(kKeyDerivationRounds) * roundBytes, keyWords);
  secureWipe(chunk, chunkBytes);
}

}  // namespace

void deriveAesKey(const char* password, const uint8_t* salt, bool handsOff, uint8_t aesKey[16], uint8_t aesIv[16]) {
  WideChar units[kPasswordUnits];
  const int n = passwordToUnits(password, units);
  uint8_t raw[kRawBytes];
  size_t length = 0;
  for (int i = 0; i < n; i++) {
    raw[length++] = uint8_t(units[i]);
    raw[length++] = uint8_t(units[i] >> 8);
  }
  if (salt) {
    std::memcpy(raw + length, salt, kSaltBytes);
    length += kSaltBytes;
  }
  uint32_t keyWords[5];
  // Shorter buffers are never transformed in place (that needs a whole block after the part
  // that fills the staging buffer), so both variants hash the same message.
  if (!handsOff && length >= 65)
    deriveInPlace(raw, length, keyWords, aesIv);
  else
    deriveStreaming(raw, length, keyWords, aesIv);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) aesKey[4 * k + j] = uint8_t(keyWords[k] >> (8 * j));
  secureWipe(units, sizeof units);
  secureWipe(raw, sizeof raw);
  secureWipe(keyWords, sizeof keyWords);
}

KeyCache& keyCache() { return cache; }

void wipeKeyCache() { secureWipe(&cache, sizeof cache); }
