// The packer's encrypting side against the module's decrypting side and the standard.
#include "encryption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt/key_derivation.h"
#include "crypt_test_util.h"

namespace {

// Copies 16 key bytes and 16 vector bytes, so each hex string must hold 32 digits.
EntryKey keyOf(const char* key, const char* iv) {
  EntryKey k;
  std::memcpy(k.key, fromHex(key).data(), 16);
  std::memcpy(k.iv, fromHex(iv).data(), 16);
  return k;
}

TEST(AesEncryptor, StandardVectors) {
  // One block with a zero vector is the plain block cipher.
  AesEncryptor block(keyOf("009e604a6e419cd6a010ed980eea3d8a", "00000000000000000000000000000000"));
  std::vector<uint8_t> data = fromHex("00112233445566778899aabbccddeeff");
  block.encryptBlocks(data.data(), data.size());
  EXPECT_EQ(toHex(data.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");

  // CBC, with the chain continuing over two calls.
  AesEncryptor cbc(keyOf("2b7e151628aed2a6abf7158809cf4f3c", "009e604a6e419cd6a010ed980eea3d8a"));
  data = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  // Encrypts 16 bytes, then 48. The second call must continue from the first call's last
  // ciphertext block to reproduce the four-block vector.
  cbc.encryptBlocks(data.data(), 16);
  cbc.encryptBlocks(data.data() + 16, 48);
  EXPECT_EQ(toHex(data.data(), data.size()),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
}

TEST(EntryEncryption, ModuleDecryptsWhatThePackerEncrypts) {
  struct Case {
    const char* name;
    std::string password;
    bool salted;
    bool handsOff;
  };
  const Case cases[] = {
      {"version 36 with salt", "correct horse", true, true},
      {"version 29 without salt", "correct horse", false, false},
      // Long enough for the version-29 hash to rewrite its buffer between rounds.
      {"version 29, long password with salt", "a passphrase of more than twenty-eight characters", true, false},
      {"version 29, longest password", std::string(127, 'p'), false, false},
  };
  // The key cache is shared state; emptying it before and after the loop leaves no entries from or
  // for other tests.
  wipeKeyCache();
  for (const Case& c : cases) {
    uint8_t salt[kEntrySaltBytes];
    ASSERT_TRUE(makeRandomSalt(salt));
    // A null salt selects unsalted derivation on both the packer and module side.
    const uint8_t* usedSalt = c.salted ? salt : nullptr;
    EntryKey key;
    ASSERT_TRUE(deriveEntryKey(c.password, usedSalt, c.handsOff, key)) << c.name;

    const std::vector<uint8_t> clear = randomBytes(1000, 11);
    std::vector<uint8_t> packed = clear;
    AesEncryptor encryptor(key);
    // Pads to whole blocks: 1000 bytes become 1008, with eight zero bytes after the data, as the
    // last check confirms.
    encryptor.encryptPadded(packed);
    ASSERT_EQ(packed.size(), 1008u);

    // The module reads the data in pieces; the chain runs over all of them.
    AesDecryptor decryptor;
    // Uses the same password, salt and handsOff as the packer, with encrypt and oldOnly false; the
    // module receives the password as a C string.
    ASSERT_TRUE(decryptor.setKeys(c.password.c_str(), usedSalt, false, false, c.handsOff));
    // 480 and 528 bytes are 30 and 33 blocks, together the 63 blocks written.
    EXPECT_EQ(decryptor.decryptBlocks(packed.data(), 480), 480);
    EXPECT_EQ(decryptor.decryptBlocks(packed.data() + 480, 528), 528);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 1000), clear) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + 1000, packed.end()), std::vector<uint8_t>(8, 0)) << c.name;
  }
  wipeKeyCache();
}

TEST(EntryEncryption, RefusesPasswordsTheModuleCannotTakeAndSaltsDiffer) {
  EntryKey key;
  // Refused: an empty password, a 128-character one (one past the 127 the module converts), and
  // one with an embedded NUL, where the module's C string would end early.
  EXPECT_FALSE(deriveEntryKey("", nullptr, true, key));
  EXPECT_FALSE(deriveEntryKey(std::string(128, 'p'), nullptr, true, key));
  EXPECT_FALSE(deriveEntryKey(std::string("a\0b", 3), nullptr, true, key));
  uint8_t a[kEntrySaltBytes], b[kEntrySaltBytes];
  ASSERT_TRUE(makeRandomSalt(a));
  ASSERT_TRUE(makeRandomSalt(b));
  EXPECT_NE(std::memcmp(a, b, kEntrySaltBytes), 0);
}

}  // namespace
