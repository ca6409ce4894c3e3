/*
 * Derives each entry's AES-128 key and IV from a password and salt, and encrypts data with AES-128
 * in CBC mode. deriveEntryKey hashes the UTF-16LE password plus salt with SHA-1 0x40000 times,
 * each pass followed by a 3-byte round counter. Snapshots taken every 0x4000 rounds supply the 16
 * IV bytes, and the final digest supplies the key. AesEncryptor holds the round keys and the CBC
 * chain: setKey comes first, and later encryptBlocks calls continue one chain. Both types wipe
 * their key material on destruction.
 */
#include "encryption.h"

#include <cstring>

#include "crypt/aes_core.h"
#include "crypt/password_text.h"
#include "crypt/secure_wipe.h"
#include "crypt/sha1.h"

namespace {

// Forward round tables: column word (row 0 in the low byte) contributed by one input byte;
// encode[1..3] are encode[0] rotated by 8, 16 and 24 bits.
struct EncodeTables {
  uint32_t encode[4][256];
  const uint8_t* sbox;
};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Multiplies by 2 in AES's GF(2^8), reducing with 0x1B when the top bit falls out: 0x57 gives
// 0xAE, and 0x80 gives 0x1B.
inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

const EncodeTables& encodeTables() {
  // Built once, on first use; the language makes this static initialization thread-safe.
  static const EncodeTables tables = [] {
    EncodeTables t;
    t.sbox = aesSbox();
    for (int v = 0; v < 256; v++) {
      const uint8_t y = t.sbox[v], y2 = xtime(y), y3 = uint8_t(y2 ^ y);
      // The MixColumns column (2y, y, y, 3y) for a byte in row 0, with row 0 in the low byte.
      // Rotating it by 8, 16 and 24 bits gives the columns for rows 1 to 3.
      const uint32_t word = uint32_t(y2) | uint32_t(y) << 8 | uint32_t(y) << 16 | uint32_t(y3) << 24;
      for (int r = 0; r < 4; r++) t.encode[r][v] = r ? rotl(word, 8 * r) : word;
    }
    return t;
  }();
  return tables;
}

// Little-endian: block byte 0 lands in the low bits, matching row 0 in the low byte of the tables.
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void encryptBlock(const EncodeTables& t, const uint8_t* roundKeys, uint8_t block[16]) {
  const uint32_t(&e0)[256] = t.encode[0];
  const uint32_t(&e1)[256] = t.encode[1];
  const uint32_t(&e2)[256] = t.encode[2];
  const uint32_t(&e3)[256] = t.encode[3];
  // Round 0 only adds the first 16-byte round key.
  uint32_t s0 = load32(block) ^ load32(roundKeys), s1 = load32(block + 4) ^ load32(roundKeys + 4);
  uint32_t s2 = load32(block + 8) ^ load32(roundKeys + 8), s3 = load32(block + 12) ^ load32(roundKeys + 12);
  // Shift rows: row r of column c comes from column c + r.
  for (int round = 1; round < 10; round++) {
    const uint8_t* k = roundKeys + 16 * round;
    const uint32_t t0 = e0[s0 & 255] ^ e1[(s1 >> 8) & 255] ^ e2[(s2 >> 16) & 255] ^ e3[s3 >> 24] ^ load32(k);
    const uint32_t t1 = e0[s1 & 255] ^ e1[(s2 >> 8) & 255] ^ e2[(s3 >> 16) & 255] ^ e3[s0 >> 24] ^ load32(k + 4);
    const uint32_t t2 = e0[s2 & 255] ^ e1[(s3 >> 8) & 255] ^ e2[(s0 >> 16) & 255] ^ e3[s1 >> 24] ^ load32(k + 8);
    const uint32_t t3 = e0[s3 & 255] ^ e1[(s0 >> 8) & 255] ^ e2[(s1 >> 16) & 255] ^ e3[s2 >> 24] ^ load32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const uint8_t* sb = t.sbox;
  const uint32_t s[4] = {s0, s1, s2, s3};
  // The final, tenth round has no MixColumns, so it uses the bare S-box with the same row shift
  // and the last round key at offset 160 (176 bytes of round keys in all).
  for (int c = 0; c < 4; c++) {
    const uint32_t column = uint32_t(sb[s[c] & 255]) | uint32_t(sb[(s[(c + 1) & 3] >> 8) & 255]) << 8 |
                            uint32_t(sb[(s[(c + 2) & 3] >> 16) & 255]) << 16 | uint32_t(sb[s[(c + 3) & 3] >> 24]) << 24;
    store32(block + 4 * c, column ^ load32(roundKeys + 160 + 4 * c));
  }
}

}  // namespace

EntryKey::~EntryKey() {
  secureWipe(key, sizeof key);
  secureWipe(iv, sizeof iv);
}

// An empty password, one longer than kMaxPasswordBytes, or one with an embedded NUL gives false.
// Passing c_str below would silently cut the password at a NUL.
bool deriveEntryKey(const std::string& password, const uint8_t* salt, bool handsOff, EntryKey& out) {
  if (password.empty() || password.size() > kMaxPasswordBytes || password.find('\0') != std::string::npos)
    return false;
  WideChar units[kPasswordUnits];
  const int n = passwordToUnits(password.c_str(), units);
  // The hashed buffer: the password as UTF-16LE, then the salt. With handsOff false, SHA-1
  // rewrites whole blocks of it that it hashes in place, and later rounds hash those bytes.
  std::vector<uint8_t> hashed;
  for (int i = 0; i < n; i++) {
    hashed.push_back(uint8_t(units[i]));
    hashed.push_back(uint8_t(units[i] >> 8));
  }
  // A null salt leaves it out of the hashed data.
  if (salt) hashed.insert(hashed.end(), salt, salt + kEntrySaltBytes);

  Sha1Context context;
  sha1Init(&context);
  // 0x40000 = 262144 rounds. Each round's number is appended as 3 little-endian bytes, which is
  // enough for every value below 0x40000.
  for (uint32_t round = 0; round < 0x40000; round++) {
    sha1Update(&context, hashed.data(), hashed.size(), handsOff);
    uint8_t number[3] = {uint8_t(round), uint8_t(round >> 8), uint8_t(round >> 16)};
    sha1Update(&context, number, 3, handsOff);
    // The snapshot is finalized so the running hash carries on. Rounds 0, 0x4000, ..., 0x3C000
    // give 16 snapshots, and the low byte of each one's fifth word fills iv[0] to iv[15].
    if (round % 0x4000 == 0) {
      Sha1Context snapshot = context;
      uint32_t digest[5];
      sha1Final(&snapshot, digest, handsOff);
      out.iv[round / 0x4000] = uint8_t(digest[4]);
    }
  }
  uint32_t digest[5];
  sha1Final(&context, digest, handsOff);
  // Key byte i is byte i % 4 of word i / 4, low byte first: words 0 to 3 give the 16 key bytes,
  // and the fifth word is not used.
  for (int i = 0; i < 16; i++) out.key[i] = uint8_t(digest[i / 4] >> (8 * (i % 4)));
  secureWipe(digest, sizeof digest);
  secureWipe(units, sizeof units);
  secureWipe(hashed.data(), hashed.size());
  return true;
}

AesEncryptor::~AesEncryptor() {
  secureWipe(roundKeys, sizeof roundKeys);
  secureWipe(chain, sizeof chain);
}

void AesEncryptor::setKey(const EntryKey& entryKey) {
  aesExpandKey128(entryKey.key, roundKeys);
  // The IV starts the CBC chain; after each block the chain holds the last ciphertext block.
  std::memcpy(chain, entryKey.iv, 16);
}

void AesEncryptor::encryptBlocks(uint8_t* data, size_t length) {
  const EncodeTables& t = encodeTables();
  // Only whole 16-byte blocks are encrypted; a shorter tail is left as it is, so callers pass
  // multiples of 16 or use encryptPadded.
  for (size_t at = 0; at + 16 <= length; at += 16) {
    for (int i = 0; i < 16; i++) data[at + i] ^= chain[i];
    encryptBlock(t, roundKeys, data + at);
    // Keeping the chain in the object lets data be encrypted in several calls, each a multiple of
    // 16 bytes long, with the same result as a single call.
    std::memcpy(chain, data + at, 16);
  }
}

void AesEncryptor::encryptPadded(std::vector<uint8_t>& data) {
  // Grows the data with zero bytes to the size paddedToAesBlocks gives, then encrypts it in place.
  data.resize(paddedToAesBlocks(data.size()), 0);
  encryptBlocks(data.data(), data.size());
}
