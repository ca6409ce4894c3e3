/*
 * Decrypts AES-128 in CBC mode using tables built at run time: the S-box, its inverse, and four
 * inverse round tables that fold the inverse S-box into InvMixColumns. aesExpandKey128 produces 44
 * round-key words. aesMakeDecryptionKeys reverses them and applies InvMixColumns to the middle
 * nine, as the table-driven inverse rounds require. aesDecryptCbcPortable then decrypts whole
 * blocks in place and carries the chaining value in iv. Every entry point goes through aesTables,
 * which builds the tables exactly once.
 */
#include "crypt/aes_core.h"

#include <cstring>

#include "crypt/run_once.h"

namespace {

// Built at run time rather than stored, to keep the module file small.
struct AesTables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  // Inverse round tables: column word (row 0 in the low byte) contributed by one input byte.
  // decode[1..3] are decode[0] rotated by 8, 16 and 24 bits.
  uint32_t decode[4][256];
};

AesTables tables;

// Multiplies by 2 modulo 0x11B: 0x80 gives 0x1B and 0x57 gives 0xAE.
inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication. For a=2, b=3, bit 0 adds 2, a becomes 4, and bit 1 adds 4, giving
// 6.
uint8_t gfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) product ^= a;
  return product;
}

// Called only with 8, 16 and 24, so neither shift reaches 32.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void buildTables() {
  // Walk the multiplicative group with generator 3 to get logarithms, then inverses.
  uint8_t power[255], logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    // x ^ xtime(x) is x times 3. Since 3 generates the group, the 255 steps visit every nonzero
    // byte once.
    x = uint8_t(x ^ xtime(x));
  }
  for (int v = 0; v < 256; v++) {
    // The inverse of v is 3 raised to 255 - log(v); 0 has no inverse and maps to 0.
    const uint8_t inverse = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
    uint8_t s = inverse;
    // Affine step: the byte XOR its rotations by 1 to 4, then XOR 0x63. For v=1 this gives
    // 1^2^4^8^16 = 0x1F, then 0x7C; for v=0 it gives 0x63.
    for (int r = 1; r <= 4; r++) s ^= uint8_t((inverse << r) | (inverse >> (8 - r)));
    s ^= 0x63;
    tables.sbox[v] = s;
    tables.inverseSbox[s] = uint8_t(v);
  }
  for (int v = 0; v < 256; v++) {
    const uint8_t y = tables.inverseSbox[v];
    // One InvMixColumns column for input byte y: 0E, 09, 0D and 0B times y, with row 0 in the low
    // byte.
    const uint32_t word = uint32_t(gfMultiply(y, 0x0E)) | uint32_t(gfMultiply(y, 0x09)) << 8 |
                          uint32_t(gfMultiply(y, 0x0D)) << 16 | uint32_t(gfMultiply(y, 0x0B)) << 24;
    tables.decode[0][v] = word;
    tables.decode[1][v] = rotl(word, 8);
    tables.decode[2][v] = rotl(word, 16);
    tables.decode[3][v] = rotl(word, 24);
  }
}

// runOnce's state word for building the tables.
std::atomic<int> tablesState{0};

// Built once, on first use; the packer may get here from several threads at once.
inline const AesTables& aesTables() {
  runOnce(tablesState, buildTables);
  return tables;
}

inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

const uint8_t* aesSbox() { return aesTables().sbox; }
const uint8_t* aesInverseSbox() { return aesTables().inverseSbox; }

void aesExpandKey128(const uint8_t key[16], uint8_t roundKeys[kAesRoundKeyBytes]) {
  const uint8_t* sbox = aesTables().sbox;
  // The first four words are the key itself.
  std::memcpy(roundKeys, key, 16);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint8_t t[4];
    std::memcpy(t, roundKeys + 4 * (i - 1), 4);
    // Every fourth word is rotated by one byte, run through the S-box, and has rcon XORed into its
    // first byte. rcon goes 1, 2, 4 … 0x80, 0x1B, 0x36.
    if (i % 4 == 0) {
      const uint8_t first = t[0];
      t[0] = uint8_t(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = xtime(rcon);
    }
    // Word i is word i-4 XOR the temporary t.
    for (int j = 0; j < 4; j++) roundKeys[4 * i + j] = uint8_t(roundKeys[4 * (i - 4) + j] ^ t[j]);
  }
}

void aesMakeDecryptionKeys(const uint8_t encryptionKeys[kAesRoundKeyBytes], uint8_t decryptionKeys[kAesRoundKeyBytes]) {
  const AesTables& t = aesTables();
  // The first and last round keys trade places without mixing.
  std::memcpy(decryptionKeys, encryptionKeys + 160, 16);
  std::memcpy(decryptionKeys + 160, encryptionKeys, 16);
  for (int round = 1; round < 10; round++) {
    // Decryption round r uses encryption round key 10 - r.
    const uint8_t* from = encryptionKeys + 16 * (10 - round);
    for (int c = 0; c < 4; c++) {
      // decode[] includes the inverse S-box, which the S-box cancels: only InvMixColumns remains.
      const uint8_t* b = from + 4 * c;
      const uint32_t column = t.decode[0][t.sbox[b[0]]] ^ t.decode[1][t.sbox[b[1]]] ^ t.decode[2][t.sbox[b[2]]] ^
                              t.decode[3][t.sbox[b[3]]];
      store32(decryptionKeys + 16 * round + 4 * c, column);
    }
  }
}

void aesDecryptCbcPortable(const uint8_t decryptionKeys[kAesRoundKeyBytes], uint8_t iv[16], uint8_t* data,
                           size_t blockCount) {
  const AesTables& t = aesTables();
  const uint32_t(&d0)[256] = t.decode[0];
  const uint32_t(&d1)[256] = t.decode[1];
  const uint32_t(&d2)[256] = t.decode[2];
  const uint32_t(&d3)[256] = t.decode[3];
  const uint8_t* inv = t.inverseSbox;
  uint32_t rk[44];
  // Round keys become little-endian words, byte 0 of each column in the low byte, matching how
  // load32 reads the state.
  for (int i = 0; i < 44; i++) rk[i] = load32(decryptionKeys + 4 * i);
  // v holds the previous ciphertext block, the iv at the start, for the CBC XOR.
  uint32_t v0 = load32(iv), v1 = load32(iv + 4), v2 = load32(iv + 8), v3 = load32(iv + 12);

  for (; blockCount > 0; blockCount--, data += 16) {
    const uint32_t c0 = load32(data), c1 = load32(data + 4), c2 = load32(data + 8), c3 = load32(data + 12);
    // The first decryption key, which is the last encryption key, is added before the rounds.
    uint32_t s0 = c0 ^ rk[0], s1 = c1 ^ rk[1], s2 = c2 ^ rk[2], s3 = c3 ^ rk[3];
    // Inverse shift rows: row r of column c comes from column c - r.
    for (int round = 1; round < 10; round++) {
      const uint32_t* k = rk + 4 * round;
      // Each t is one column after inverse shift, inverse S-box, InvMixColumns and the key. The
      // pre-mixed round keys allow the key to be added after mixing.
      const uint32_t t0 = d0[s0 & 255] ^ d1[(s3 >> 8) & 255] ^ d2[(s2 >> 16) & 255] ^ d3[s1 >> 24] ^ k[0];
      const uint32_t t1 = d0[s1 & 255] ^ d1[(s0 >> 8) & 255] ^ d2[(s3 >> 16) & 255] ^ d3[s2 >> 24] ^ k[1];
      const uint32_t t2 = d0[s2 & 255] ^ d1[(s1 >> 8) & 255] ^ d2[(s0 >> 16) & 255] ^ d3[s3 >> 24] ^ k[2];
      const uint32_t t3 = d0[s3 & 255] ^ d1[(s2 >> 8) & 255] ^ d2[(s1 >> 16) & 255] ^ d3[s0 >> 24] ^ k[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    // The last round has no mixing, so it uses plain inverse S-box bytes and the untouched first
    // encryption key.
    const uint32_t* k = rk + 40;
    const uint32_t p0 = (uint32_t(inv[s0 & 255]) | uint32_t(inv[(s3 >> 8) & 255]) << 8 |
                         uint32_t(inv[(s2 >> 16) & 255]) << 16 | uint32_t(inv[s1 >> 24]) << 24) ^ k[0];
    const uint32_t p1 = (uint32_t(inv[s1 & 255]) | uint32_t(inv[(s0 >> 8) & 255]) << 8 |
                         uint32_t(inv[(s3 >> 16) & 255]) << 16 | uint32_t(inv[s2 >> 24]) << 24) ^ k[1];
    const uint32_t p2 = (uint32_t(inv[s2 & 255]) | uint32_t(inv[(s1 >> 8) & 255]) << 8 |
                         uint32_t(inv[(s0 >> 16) & 255]) << 16 | uint32_t(inv[s3 >> 24]) << 24) ^ k[2];
    const uint32_t p3 = (uint32_t(inv[s3 & 255]) | uint32_t(inv[(s2 >> 8) & 255]) << 8 |
                         uint32_t(inv[(s1 >> 16) & 255]) << 16 | uint32_t(inv[s0 >> 24]) << 24) ^ k[3];
    // Decryption runs in place, so c0..c3 were saved before data is overwritten; they become the
    // next block's chaining value.
    store32(data, p0 ^ v0);
    store32(data + 4, p1 ^ v1);
    store32(data + 8, p2 ^ v2);
    store32(data + 12, p3 ^ v3);
    v0 = c0;
    v1 = c1;
    v2 = c2;
    v3 = c3;
  }
  // iv ends as the last ciphertext block, so a later call continues the chain; with zero blocks it
  // is unchanged.
  store32(iv, v0);
  store32(iv + 4, v1);
  store32(iv + 8, v2);
  store32(iv + 12, v3);
}
