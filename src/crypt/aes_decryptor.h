#pragma once
#include <cstdint>

#include "crypt/aes_core.h"

// AES-128-CBC decryption of archive entries and headers. setKeys once per entry or encrypted
// header, then decryptBlocks as the data arrives: one CBC chain runs across all calls.
class AesDecryptor {
 public:
  AesDecryptor();
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Takes the key of `password` (ANSI, at most 127 bytes) and `salt` (8 bytes, or null) from
  // the process-wide key cache, or derives and caches it. With an empty password or oldOnly
  // (entries older than version 29) nothing changes and the result is false; likewise with
  // encrypt, as this class only decrypts. handsOff: true for version 36 and above.
  bool setKeys(const char* password, const uint8_t* salt, bool encrypt, bool oldOnly, bool handsOff);
  // Decrypts length / 16 whole blocks of `buffer` in place and returns their byte count; the
  // bytes after the last whole block stay as they are. 0 for a null buffer or length <= 0.
  int decryptBlocks(uint8_t* buffer, int length);
  // Uses a key and vector given directly.
  void setKey(const uint8_t key[16], const uint8_t initialVector[16]);

  uint8_t iv[16];      // the running CBC vector
  uint8_t aesKey[16];  // the key and vector last derived or taken from the cache
  uint8_t aesIv[16];

 private:
  uint8_t roundKeys[kAesRoundKeyBytes];  // in decryption order
  bool useAesInstructions;
};
