/*
 * Pins down how deriveAesKey turns a password and an optional 8-byte salt into a 16-byte key and
 * vector, in both handsOff settings. Known answers fix the outputs. deriveByLoop restates the
 * derivation through the public SHA-1 calls and is compared at buffer lengths where in-place
 * rewriting matters. Further tests cover conversion to 16-bit units and the key cache that
 * AesDecryptor::setKeys fills.
 */
#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes_decryptor.h"
#include "crypt/sha1.h"
#include "crypt_test_util.h"

namespace {

// The hashed buffer is two bytes per character plus salt, so these land exactly on one 64-byte
// block or just past it.
const char kAlphabet28[] = "abcdefghijklmnopqrstuvwxyz01";   // 56 bytes + salt: 64
const char kAlphabet29[] = "abcdefghijklmnopqrstuvwxyz012";  // 58 bytes + salt: 66
const char kFox[] = "The quick brown fox jumps over the lazy dog, twice; and then once more!!!!";
const std::vector<uint8_t> kSalt = fromHex("5a17e2c4096b3df8");

struct Derived {
  std::string key, iv;
};

Derived derive(const char* password, const uint8_t* salt, bool handsOff) {
  uint8_t key[16], iv[16];
  deriveAesKey(password, salt, handsOff, key, iv);
  return {toHex(key, 16), toHex(iv, 16)};
}

// Known answers from a separate model of the derivation (its own SHA-1 with the in-place
// write-back), not from this code.
TEST(KeyDerivation, KnownAnswers) {
  struct Case {
    const char* name;
    const char* password;
    bool salted;
    bool handsOff;
    const char* key;
    const char* iv;
  };
  // The 28-character cases (64 bytes) give the same output in both variants. The 29-character (66
  // bytes) and 74-character (148 bytes) cases differ between variants.
  const Case cases[] = {
      {"short, no salt", "password", false, true, "9b64ecb17a232951bb95744bace06808", "35546e4e40bee0d496c6dd6f6837188f"},
      {"28 characters and salt, version 36", kAlphabet28, true, true, "e6774632e08c4a60d072f7554effa56d",
       "13a2461bc98b0f8e8337ba721509ef8a"},
      {"28 characters and salt, version 29", kAlphabet28, true, false, "e6774632e08c4a60d072f7554effa56d",
       "13a2461bc98b0f8e8337ba721509ef8a"},
      {"29 characters and salt, version 36", kAlphabet29, true, true, "afa90647c4474d485692d84cf758a0bd",
       "25bd8b46725b977ff55be549aab0b1de"},
      {"29 characters and salt, version 29", kAlphabet29, true, false, "45d1d8f2749e5281ff76f23dc2ba403d",
       "2599ced9cc72c5065a6a80b5022c78c5"},
      {"74 characters, version 36", kFox, false, true, "34c64aaa63448714f88a150594ab5233",
       "8811f9c6a4bbede74bdfca2393afba93"},
      {"74 characters, version 29", kFox, false, false, "ef98190ce11585f00f9dd37572ac1277",
       "88d2333587635bd9848fe9e6bb17dd12"},
  };
  for (const Case& c : cases) {
    const Derived d = derive(c.password, c.salted ? kSalt.data() : nullptr, c.handsOff);
    EXPECT_EQ(d.key, c.key) << c.name;
    EXPECT_EQ(d.iv, c.iv) << c.name;
  }
}

// The derivation as a plain loop over the SHA-1 interface: one buffer hashed again every round.
Derived deriveByLoop(const std::u16string& password, const uint8_t* salt, bool handsOff) {
  // Each password unit goes in as two bytes, low byte first, followed by the salt when one is
  // given.
  std::vector<uint8_t> raw;
  for (char16_t unit : password) {
    raw.push_back(uint8_t(unit));
    raw.push_back(uint8_t(unit >> 8));
  }
  if (salt) raw.insert(raw.end(), salt, salt + 8);
  Sha1Context context;
  sha1Init(&context);
  uint8_t iv[16];
  // Runs 0x40000 rounds, each hashing the whole buffer and then the round number as three
  // little-endian bytes. With handsOff false, one round may rewrite the buffer that the next round
  // reads.
  for (uint32_t i = 0; i < 0x40000; i++) {
    sha1Update(&context, raw.data(), raw.size(), handsOff);
    uint8_t number[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    sha1Update(&context, number, 3, handsOff);
    // Every 0x4000 rounds, a copy of the context is finished so the running hash can continue. The
    // low byte of the copy's fifth word becomes one vector byte: round 0x8000 fills iv[2], and 16
    // checkpoints fill all 16 bytes.
    if (i % 0x4000 == 0) {
      Sha1Context copy = context;
      uint32_t digest[5];
      sha1Final(&copy, digest, handsOff);
      iv[i / 0x4000] = uint8_t(digest[4]);
    }
  }
  uint32_t digest[5];
  sha1Final(&context, digest, handsOff);
  uint8_t key[16];
  // The key is the first four digest words, each taken low byte first.
  for (int i = 0; i < 16; i++) key[i] = uint8_t(digest[i / 4] >> (8 * (i % 4)));
  return {toHex(key, 16), toHex(iv, 16)};
}

TEST(KeyDerivation, EqualsThePlainLoopForEveryBufferLength) {
  // Buffer lengths around one block, where the in-place rewriting starts, and the longest ones.
  for (size_t characters : {size_t(1), size_t(28), size_t(31), size_t(32), size_t(33), size_t(60), size_t(127)})
    for (bool salted : {false, true})
      for (bool handsOff : {false, true}) {
        std::string password;
        // Characters run from '!' in steps of 7 modulo 90, so they stay ASCII and widen to the
        // same units that passwordToUnits gives.
        for (size_t i = 0; i < characters; i++) password += char('!' + (i * 7) % 90);
        const std::u16string units(password.begin(), password.end());
        const uint8_t* salt = salted ? kSalt.data() : nullptr;
        const Derived fast = derive(password.c_str(), salt, handsOff);
        const Derived loop = deriveByLoop(units, salt, handsOff);
        EXPECT_EQ(fast.key, loop.key) << characters << " characters, salt " << salted << ", handsOff " << handsOff;
        EXPECT_EQ(fast.iv, loop.iv) << characters << " characters, salt " << salted << ", handsOff " << handsOff;
      }
}

TEST(PasswordText, FieldOf127CharactersConvertsWhole) {
  // The conversion buffer has room for 127 units and the terminator; more text is not read.
  const std::string longest(127, 'k'), longer(200, 'k');
  for (const std::string& text : {longest, longer}) {
    WideChar units[kPasswordUnits];
    // Prefilling with 0xFF proves that the terminator at index 127 is written, not left over.
    std::memset(units, 0xFF, sizeof units);
    EXPECT_EQ(passwordToUnits(text.c_str(), units), 127);
    EXPECT_EQ(units[126], u'k');
    EXPECT_EQ(units[127], 0);
  }
  // Text beyond 127 characters never reaches the derivation.
  EXPECT_EQ(derive(longer.c_str(), nullptr, false).key, derive(longest.c_str(), nullptr, false).key);
}

#ifndef _WIN32
// Off Windows, two- and three-byte UTF-8 sequences give one unit each. A four-byte sequence gives
// a surrogate pair, so the third case yields three units.
TEST(PasswordText, Utf8IsTheAnsiCodePageHere) {
  struct Case {
    const char* text;
    std::u16string units;
  };
  const Case cases[] = {
      {"A\xC3\xA9", u"A\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
  };
  for (const Case& c : cases) {
    WideChar units[kPasswordUnits];
    const int n = passwordToUnits(c.text, units);
    EXPECT_EQ(std::u16string(units, units + n), c.units) << c.text;
    EXPECT_EQ(units[n], 0);
  }
}
#endif

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { wipeKeyCache(); }
  void TearDown() override { wipeKeyCache(); }

  // A filled entry is recognised here by a non-empty stored password.
  static int filledEntries() {
    int n = 0;
    for (const KeyCacheEntry& e : keyCache().entries) n += e.password[0] != 0;
    return n;
  }
};

TEST_F(KeyCacheTest, RepeatedKeysComeFromTheCache) {
  AesDecryptor decryptor;
  ASSERT_TRUE(decryptor.setKeys("secret", kSalt.data(), false, false, true));
  const std::string derivedKey = toHex(decryptor.aesKey, 16);
  EXPECT_EQ(derivedKey, derive("secret", kSalt.data(), true).key);
  EXPECT_EQ(filledEntries(), 1);
  // Mark the cached key: a second setKeys with the same inputs must use it without deriving.
  keyCache().entries[0].aesKey[0] ^= 0xFF;
  AesDecryptor other;
  ASSERT_TRUE(other.setKeys("secret", kSalt.data(), false, false, true));
  EXPECT_NE(toHex(other.aesKey, 16), derivedKey);
  EXPECT_EQ(other.aesKey[0], keyCache().entries[0].aesKey[0]);
  EXPECT_EQ(filledEntries(), 1);
}

TEST_F(KeyCacheTest, EntriesDifferByPasswordSaltPresenceSaltBytesAndVariant) {
  std::vector<uint8_t> otherSalt = kSalt;
  otherSalt[7] ^= 1;
  AesDecryptor decryptor;
  decryptor.setKeys("secret", kSalt.data(), false, false, true);
  // The same password and salt with the other handsOff value takes its own entry, and nextEntry
  // advances with each new entry.
  decryptor.setKeys("secret", kSalt.data(), false, false, false);  // other variant
  EXPECT_EQ(filledEntries(), 2);
  EXPECT_EQ(keyCache().nextEntry, 2);
  decryptor.setKeys("secret", nullptr, false, false, true);  // no salt
  decryptor.setKeys("secret", otherSalt.data(), false, false, true);
  EXPECT_EQ(filledEntries(), 4);
  // A fifth distinct key replaces the entry filled first.
  decryptor.setKeys("Secret", kSalt.data(), false, false, true);
  // With four entries filled, the fifth key overwrote entry 0 and nextEntry moved on to 1.
  EXPECT_STREQ(keyCache().entries[0].password, "Secret");
  EXPECT_STREQ(keyCache().entries[1].password, "secret");
  EXPECT_EQ(keyCache().nextEntry, 1);
  EXPECT_EQ(toHex(keyCache().entries[0].aesKey, 16), derive("Secret", kSalt.data(), true).key);
  // The replaced key is derived again, into the next entry.
  decryptor.setKeys("secret", kSalt.data(), false, false, true);
  EXPECT_EQ(keyCache().nextEntry, 2);
  // Entry 1 had held the other-variant key; its flags show the rederived key took its place.
  EXPECT_TRUE(keyCache().entries[1].handsOff);
  EXPECT_TRUE(keyCache().entries[1].hasSalt);
}

TEST_F(KeyCacheTest, EmptyPasswordOldOnlyAndEncryptKeepThePreviousKeyAndChain) {
  const std::vector<uint8_t> ciphertext = randomBytes(64, 9);
  AesDecryptor reference, decryptor;
  reference.setKeys("secret", kSalt.data(), false, false, true);
  decryptor.setKeys("secret", kSalt.data(), false, false, true);
  std::vector<uint8_t> expected = ciphertext, data = ciphertext;
  reference.decryptBlocks(expected.data(), 64);

  decryptor.decryptBlocks(data.data(), 32);
  // Each refused call returns false without touching the installed key or chaining vector. The
  // second half therefore decrypts as if the calls never happened, and nothing enters the cache.
  EXPECT_FALSE(decryptor.setKeys("", kSalt.data(), false, false, true));
  EXPECT_FALSE(decryptor.setKeys(nullptr, kSalt.data(), false, false, true));
  EXPECT_FALSE(decryptor.setKeys("other", kSalt.data(), false, true, true));  // oldOnly
  EXPECT_FALSE(decryptor.setKeys("other", kSalt.data(), true, false, true));  // encrypt
  decryptor.decryptBlocks(data.data() + 32, 32);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(filledEntries(), 1);
}

TEST_F(KeyCacheTest, WipeClearsPasswordsAndKeys) {
  AesDecryptor decryptor;
  decryptor.setKeys("secret", nullptr, false, false, true);
  wipeKeyCache();
  // The whole cache, passwords included, must match a value-initialised cache byte for byte.
  const KeyCache zero = {};
  EXPECT_EQ(std::memcmp(&keyCache(), &zero, sizeof zero), 0);
}

}  // namespace
