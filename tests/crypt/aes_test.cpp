/*
 * Checks the module's AES-128 decryption. It checks the key schedule against known round keys, and
 * each CBC routine against known vectors. It checks the processor-instruction routine against the
 * portable one on random data, and AesDecryptor's handling of split and rejected lengths. Each
 * routine decrypts whole 16-byte blocks in place and leaves the chaining vector ready for the next
 * call. Tests that need the instructions skip when cpuHasAesInstructions reports none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypt/aes_core.h"
#include "crypt/aes_decryptor.h"
#include "crypt/cpu_features.h"
#include "crypt_test_util.h"

namespace {

using DecryptCbc = void (*)(const uint8_t*, uint8_t*, uint8_t*, size_t);

// When available is false, the loops skip this routine instead of calling it.
struct Path {
  const char* name;
  DecryptCbc decrypt;
  bool available;
};

std::vector<Path> decryptionPaths() {
  return {{"portable", aesDecryptCbcPortable, true}, {"AES instructions", aesDecryptCbcAesNi, cpuHasAesInstructions()}};
}

// Expands the key into encryption round keys, then converts them; both routines under test take
// the converted schedule.
std::vector<uint8_t> decryptionKeysOf(const std::vector<uint8_t>& key) {
  uint8_t encryption[kAesRoundKeyBytes];
  std::vector<uint8_t> decryption(kAesRoundKeyBytes);
  aesExpandKey128(key.data(), encryption);
  aesMakeDecryptionKeys(encryption, decryption.data());
  return decryption;
}

TEST(AesKeySchedule, ExpandsTheStandardExampleKey) {
  uint8_t keys[kAesRoundKeyBytes];
  aesExpandKey128(fromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), keys);
  // Bytes 16..31 are the first round key after the key itself, and bytes 160..175 are the last, so
  // both ends of the expansion are checked.
  EXPECT_EQ(toHex(keys + 16, 16), "a0fafe1788542cb123a339392a6c7605");
  EXPECT_EQ(toHex(keys + 160, 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST(AesDecryption, StandardVectorsOnEveryPath) {
  struct Case {
    const char* name;
    const char* key;
    const char* iv;
    const char* ciphertext;
    const char* plaintext;
  };
  const Case cases[] = {
      // One block with a zero vector is the plain block cipher.
      {"block cipher", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
       "69c4e0d86a7b0430d8cdb78070b4c55a", "00112233445566778899aabbccddeeff"},
      {"CBC, four blocks", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"},
  };
  for (const Path& path : decryptionPaths()) {
    if (!path.available) continue;
    for (const Case& c : cases) {
      const std::vector<uint8_t> keys = decryptionKeysOf(fromHex(c.key));
      std::vector<uint8_t> iv = fromHex(c.iv), data = fromHex(c.ciphertext);
      // The last argument counts 16-byte blocks, not bytes: 64 bytes of ciphertext give 4. Data
      // and vector are both overwritten.
      path.decrypt(keys.data(), iv.data(), data.data(), data.size() / 16);
      EXPECT_EQ(toHex(data.data(), data.size()), c.plaintext) << path.name << ": " << c.name;
      // The vector left behind is the last ciphertext block.
      const std::vector<uint8_t> ciphertext = fromHex(c.ciphertext);
      EXPECT_EQ(iv, std::vector<uint8_t>(ciphertext.end() - 16, ciphertext.end())) << path.name << ": " << c.name;
    }
  }
}

TEST(AesDecryption, InstructionPathMatchesPortablePathOnRandomData) {
  if (!cpuHasAesInstructions()) GTEST_SKIP() << "no AES instructions on this processor";
  for (uint32_t seed = 0; seed < 30; seed++) {
    const std::vector<uint8_t> keys = decryptionKeysOf(randomBytes(16, seed));
    // Lengths of 16*(3*seed + seed%8) bytes run from zero blocks at seed 0 to 92 blocks at seed
    // 29.
    const std::vector<uint8_t> data = randomBytes(16 * (seed * 3 + seed % 8), seed + 100);
    std::vector<uint8_t> ivA = randomBytes(16, seed + 200), ivB = ivA, a = data, b = data;
    aesDecryptCbcPortable(keys.data(), ivA.data(), a.data(), a.size() / 16);
    aesDecryptCbcAesNi(keys.data(), ivB.data(), b.data(), b.size() / 16);
    EXPECT_EQ(a, b) << "seed " << seed;
    EXPECT_EQ(ivA, ivB) << "seed " << seed;
  }
}

TEST(AesDecryptor, ChainContinuesAcrossCallsAndPartialBlocksStay) {
  const std::vector<uint8_t> key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> iv = fromHex("000102030405060708090a0b0c0d0e0f");
  const std::vector<uint8_t> ciphertext = randomBytes(16 * 37 + 4, 5);

  AesDecryptor whole;
  whole.setKey(key.data(), iv.data());
  std::vector<uint8_t> expected = ciphertext;
  // Returns the bytes decrypted, rounded down to whole blocks: 596 bytes give 592, and the 4
  // trailing bytes keep their values.
  EXPECT_EQ(whole.decryptBlocks(expected.data(), int(expected.size())), 16 * 37);
  EXPECT_TRUE(std::equal(ciphertext.end() - 4, ciphertext.end(), expected.end() - 4)) << "tail bytes changed";

  // Length 20 decrypts one block and leaves 4 bytes; the next call continues from that block.
  AesDecryptor split;
  split.setKey(key.data(), iv.data());
  std::vector<uint8_t> data = ciphertext;
  EXPECT_EQ(split.decryptBlocks(data.data(), 20), 16);
  EXPECT_TRUE(std::equal(ciphertext.begin() + 16, ciphertext.begin() + 20, data.begin() + 16));
  int at = 16;
  // Each call resumes at `at`, so the leftover tail is offered again. 16 gives 16, 100 gives 96,
  // 128 gives 128 and 63 gives 48. The last piece is cut to the 292 bytes left and gives 288, so
  // at ends at 592.
  for (int piece : {16, 100, 8 * 16, 3 * 16 + 15, 1000}) {
    const int remaining = int(data.size()) - at;
    const int done = split.decryptBlocks(data.data() + at, std::min(piece, remaining));
    EXPECT_EQ(done, std::min(piece, remaining) / 16 * 16);
    at += done;
  }
  EXPECT_EQ(at, 16 * 37);
  // The result matches the single call because the decryptor carries the chaining vector across
  // calls.
  EXPECT_EQ(data, expected);
}

TEST(AesDecryptor, NothingHappensWithoutABufferOrLength) {
  AesDecryptor decryptor;
  std::vector<uint8_t> data = randomBytes(32, 6);
  const std::vector<uint8_t> original = data;
  // A null buffer, or a zero, negative or sub-block length, returns 0 and writes nothing.
  EXPECT_EQ(decryptor.decryptBlocks(nullptr, 32), 0);
  EXPECT_EQ(decryptor.decryptBlocks(data.data(), 0), 0);
  EXPECT_EQ(decryptor.decryptBlocks(data.data(), -16), 0);
  EXPECT_EQ(decryptor.decryptBlocks(data.data(), 15), 0);
  EXPECT_EQ(data, original);
  // A decryptor that never got a key still scrambles: such data never passes for clear text.
  EXPECT_EQ(decryptor.decryptBlocks(data.data(), 32), 32);
  EXPECT_NE(data, original);
}

}  // namespace
