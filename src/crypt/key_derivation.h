#pragma once
#include <cstdint>

#include "crypt/password_text.h"

constexpr int kSaltBytes = 8;
constexpr int kKeyDerivationRounds = 0x40000;
constexpr int kIvRoundStep = 0x4000;  // one byte of the vector every this many rounds

// Derives the AES-128 key and initial vector of an entry from a password (ANSI, at most 127
// bytes) and an optional 8-byte salt (null for none): 262144 rounds of SHA-1 over the password
// as UTF-16LE bytes (then the salt) and a 3-byte round number. With handsOff false the hash is
// the version-29 variant, which changes the hashed buffer of long passwords between rounds.
void deriveAesKey(const char* password, const uint8_t* salt, bool handsOff, uint8_t aesKey[16], uint8_t aesIv[16]);

// The last four derived keys of the run, so that entries sharing password, salt and variant
// cost one derivation.
struct KeyCacheEntry {
  uint8_t aesKey[16];
  uint8_t aesIv[16];
  char password[kPasswordFieldBytes];
  bool hasSalt;
  uint8_t salt[kSaltBytes];
  bool handsOff;
};

struct KeyCache {
  KeyCacheEntry entries[4];
  int nextEntry;  // the entry the next derivation replaces (the oldest)
};

KeyCache& keyCache();
// Wipes every entry (passwords and keys); the cache starts over empty.
void wipeKeyCache();
