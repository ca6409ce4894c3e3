/*
 * Holds one AES-128 CBC decryption state per object and fills it from a four-slot process-wide key
 * cache reached through keyCache(). setKeys looks a password up by variant, salt presence, salt
 * bytes and text; on a miss it calls deriveAesKey, stores the result in the slot nextEntry names
 * and advances nextEntry round-robin. setKey expands the key into decryption round keys and
 * restarts the chain. decryptBlocks then continues that chain across calls, using the AES
 * instructions when the processor reported them at construction.
 */
#include "crypt/aes_decryptor.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"

namespace {

// Stops at the first zero or after 127 bytes, the same limit passwordToUnits uses, so a longer
// password is cached and derived by its first 127 bytes only.
size_t fieldLength(const char* text) {
  size_t n = 0;
  while (n < size_t(kPasswordMaxBytes) && text[n]) n++;
  return n;
}

// A slot matches only when variant, salt presence, salt bytes and text all agree; the stored field
// must also hold a zero right after the text, so a stored "abc" misses a lookup for "ab".
int findCachedKey(const KeyCache& cache, const char* password, size_t length, const uint8_t* salt, bool handsOff) {
  for (int i = 0; i < 4; i++) {
    const KeyCacheEntry& e = cache.entries[i];
    if (e.handsOff != handsOff || e.hasSalt != (salt != nullptr)) continue;
    if (salt && std::memcmp(e.salt, salt, kSaltBytes) != 0) continue;
    if (std::memcmp(e.password, password, length) != 0 || e.password[length] != 0) continue;
    return i;
  }
  return -1;
}

}  // namespace

AesDecryptor::AesDecryptor() : useAesInstructions(cpuHasAesInstructions()) {
  // Until the first setKeys the cipher holds the all-zero key, so data run through it before
  // that is scrambled deterministically and never passes for the clear text.
  const uint8_t zero[16] = {};
  setKey(zero, zero);
}

AesDecryptor::~AesDecryptor() {
  secureWipe(roundKeys, sizeof roundKeys);
  secureWipe(aesKey, sizeof aesKey);
  secureWipe(aesIv, sizeof aesIv);
  secureWipe(iv, sizeof iv);
}

void AesDecryptor::setKey(const uint8_t key[16], const uint8_t initialVector[16]) {
  // Callers may pass aesKey and aesIv themselves; the copy is skipped then, as memcpy on
  // overlapping memory is undefined.
  if (key != aesKey) std::memcpy(aesKey, key, 16);
  if (initialVector != aesIv) std::memcpy(aesIv, initialVector, 16);
  uint8_t encryptionKeys[kAesRoundKeyBytes];
  aesExpandKey128(aesKey, encryptionKeys);
  aesMakeDecryptionKeys(encryptionKeys, roundKeys);
  secureWipe(encryptionKeys, sizeof encryptionKeys);
  // Every key set here starts a new chain from its initial vector.
  std::memcpy(iv, aesIv, 16);
}

bool AesDecryptor::setKeys(const char* password, const uint8_t* salt, bool encrypt, bool oldOnly, bool handsOff) {
  if (!password || !*password || oldOnly || encrypt) return false;
  const size_t length = fieldLength(password);
  KeyCache& cache = keyCache();
  const int hit = findCachedKey(cache, password, length, salt, handsOff);
  if (hit >= 0) {
    setKey(cache.entries[hit].aesKey, cache.entries[hit].aesIv);
    return true;
  }
  uint8_t key[16], initialVector[16];
  deriveAesKey(password, salt, handsOff, key, initialVector);
  // A miss overwrites the oldest slot: with nextEntry 3 the entry goes to slot 3 and nextEntry
  // wraps to 0.
  KeyCacheEntry& entry = cache.entries[cache.nextEntry];
  std::memset(entry.password, 0, sizeof entry.password);
  std::memcpy(entry.password, password, length);
  entry.hasSalt = salt != nullptr;
  if (salt)
    std::memcpy(entry.salt, salt, kSaltBytes);
  else
    std::memset(entry.salt, 0, kSaltBytes);
  entry.handsOff = handsOff;
  std::memcpy(entry.aesKey, key, 16);
  std::memcpy(entry.aesIv, initialVector, 16);
  cache.nextEntry = (cache.nextEntry + 1) % 4;
  setKey(key, initialVector);
  secureWipe(key, sizeof key);
  secureWipe(initialVector, sizeof initialVector);
  return true;
}

int AesDecryptor::decryptBlocks(uint8_t* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  // Example: a length of 40 gives 2 blocks, so 32 is returned and the last 8 bytes stay encrypted.
  const size_t blocks = size_t(length) / 16;
  if (useAesInstructions)
    aesDecryptCbcAesNi(roundKeys, iv, buffer, blocks);
  else
    aesDecryptCbcPortable(roundKeys, iv, buffer, blocks);
  return int(blocks * 16);
}
