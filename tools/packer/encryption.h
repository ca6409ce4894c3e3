#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encryption of entries and headers for archives the module can open: AES-128-CBC with a key and
// vector derived from the password and an 8-byte salt.
//
// Files and service sub-blocks: set header flag 0x0004 (and 0x0400 with the salt in the header),
// pad the packed data with zeros to a multiple of 16, encrypt it as one chain from the derived
// vector, and store the padded size as the packed size. handsOff is unpackVersion >= 36.
// Encrypted headers (main header flag 0x0080): every header after the main header is preceded
// by its own salt and is encrypted, zero-padded to 16 bytes, as a chain of its own. handsOff is
// the main header's encryptVersion >= 36.
// A derivation is slow (262144 SHA-1 rounds) on both sides: the module caches the last four
// (password, salt, variant) keys, so entries and headers sharing a salt cost it one derivation.

constexpr size_t kEntrySaltBytes = 8;
constexpr size_t kMaxPasswordBytes = 127;  // the module's password field

// Fills `salt` from the system's cryptographic random source; false when that fails.
bool makeRandomSalt(uint8_t salt[kEntrySaltBytes]);

struct EntryKey {
  uint8_t key[16];
  uint8_t iv[16];
  ~EntryKey();
};

// The key the module derives for `password` (its ANSI form, as typed into the module) and
// `salt` (null for none). False for an empty password or one longer than kMaxPasswordBytes.
bool deriveEntryKey(const std::string& password, const uint8_t* salt, bool handsOff, EntryKey& out);

class AesEncryptor {
 public:
  AesEncryptor() = default;
  explicit AesEncryptor(const EntryKey& entryKey) { setKey(entryKey); }
  ~AesEncryptor();
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // Starts a new chain with the key and its vector.
  void setKey(const EntryKey& entryKey);
  // Encrypts `length` bytes in place, continuing the chain; `length` must be a multiple of 16.
  void encryptBlocks(uint8_t* data, size_t length);
  // Zero-pads `data` to a multiple of 16 and encrypts it, continuing the chain.
  void encryptPadded(std::vector<uint8_t>& data);

 private:
  uint8_t roundKeys[176] = {};
  uint8_t chain[16] = {};
};

inline size_t paddedToAesBlocks(size_t length) { return (length + 15) & ~size_t(15); }
