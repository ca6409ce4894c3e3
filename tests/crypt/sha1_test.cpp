/*
 * Tests the SHA-1 code that key derivation builds on: published digests fed in many piece sizes,
 * and what each handsOff setting does to the caller's bytes. With handsOff true, input is never
 * written. With it false, whole blocks needing no staging are transformed where they lie and keep
 * their last sixteen schedule words, yet the digest is unchanged. sha1Final must leave caller
 * memory alone and zero the context, and the instruction and compact compressors must match the
 * portable unrolled one.
 */
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt_test_util.h"

namespace {

std::string digestHex(const uint32_t digest[5]) {
  char text[41];
  // Each word prints as eight hex digits, most significant first; the size of 9 leaves room for
  // the terminator, which the last word writes at text[40].
  for (int i = 0; i < 5; i++) std::snprintf(text + 8 * i, 9, "%08x", unsigned(digest[i]));
  return text;
}

// Hashes `message` fed in pieces of `piece` bytes (the last one shorter).
std::string hashInPieces(std::vector<uint8_t> message, size_t piece, bool handsOff) {
  // The message is taken by value because with handsOff false the update may rewrite it, and the
  // test cases are const.
  Sha1Context context;
  sha1Init(&context);
  for (size_t at = 0; at < message.size(); at += piece)
    sha1Update(&context, message.data() + at, std::min(piece, message.size() - at), handsOff);
  uint32_t digest[5];
  sha1Final(&context, digest, handsOff);
  return digestHex(digest);
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(Sha1, PublishedVectorsInBothModesAndAnyPieceSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", bytesOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"448 bits", bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"896 bits",
       bytesOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
               "tnopqrstu"),
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"million a", std::vector<uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Pieces of 63, 64 and 65 bytes straddle the block size, 1 and 3 keep data constantly staged,
  // and 1 << 20 feeds most messages in one call.
  for (const Case& c : cases)
    for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(1) << 20})
      for (bool handsOff : {true, false}) {
        if (c.message.size() > 1000 && piece < 63) continue;
        EXPECT_EQ(hashInPieces(c.message, piece, handsOff), c.digest)
            << c.name << ", pieces of " << piece << ", handsOff " << handsOff;
      }
}

// W[64..79] of one block, computed the long way with an 80-word schedule.
std::vector<uint8_t> lastScheduleWords(const uint8_t* block) {
  // Builds the full 80-word schedule from big-endian words, then emits W[64..79] low byte first,
  // the order in which the in-place transform leaves them.
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
           block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    const uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> out;
  for (int t = 64; t < 80; t++)
    for (int j = 0; j < 4; j++) out.push_back(uint8_t(w[t] >> (8 * j)));
  return out;
}

TEST(Sha1, HandsOffNeverChangesTheInput) {
  const std::vector<uint8_t> original = randomBytes(300, 1);
  // First pieces of 0, 10 and 63 bytes leave the staging buffer at different fill levels before
  // the rest arrives containing whole blocks.
  for (size_t first : {size_t(0), size_t(10), size_t(63)}) {
    std::vector<uint8_t> data = original;
    Sha1Context context;
    sha1Init(&context);
    sha1Update(&context, data.data(), first, true);
    sha1Update(&context, data.data() + first, data.size() - first, true);
    EXPECT_EQ(data, original) << "first piece " << first;
  }
}

TEST(Sha1, WithoutHandsOffWholeBlocksHashedInPlaceHoldTheirLastScheduleWords) {
  const std::vector<uint8_t> original = randomBytes(128, 2);

  // 64 bytes on an empty context pass through the staging buffer: nothing changes.
  std::vector<uint8_t> data = original;
  Sha1Context context;
  sha1Init(&context);
  sha1Update(&context, data.data(), 64, false);
  EXPECT_EQ(data, original);

  // 128 bytes: the first block is staged, the second is transformed where it lies.
  data = original;
  sha1Init(&context);
  sha1Update(&context, data.data(), 128, false);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 64, data.begin()));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 64, data.end()), lastScheduleWords(original.data() + 64));
  uint32_t inPlace[5];
  sha1Final(&context, inPlace, false);

  // With 10 bytes staged, a 150-byte update stages 54 and transforms bytes 54..117 in place.
  data = original;
  data.resize(150, 0x5A);
  const std::vector<uint8_t> longer = data;
  sha1Init(&context);
  uint8_t head[10] = {};
  sha1Update(&context, head, 10, false);
  sha1Update(&context, data.data(), 150, false);
  EXPECT_TRUE(std::equal(longer.begin(), longer.begin() + 54, data.begin()));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 54, data.begin() + 118), lastScheduleWords(longer.data() + 54));
  // Bytes 118..149, the last 32, are only staged and keep their values.
  EXPECT_TRUE(std::equal(longer.begin() + 118, longer.end(), data.begin() + 118));

  // The digest is the same in both modes.
  std::vector<uint8_t> copy = original;
  sha1Init(&context);
  // Hashes a fresh copy of the original, because the earlier in-place runs rewrote data.
  sha1Update(&context, copy.data(), 128, true);
  uint32_t handsOff[5];
  sha1Final(&context, handsOff, true);
  EXPECT_EQ(digestHex(inPlace), digestHex(handsOff));
}

TEST(Sha1, FinalChangesNoCallerMemoryAndWipesTheContext) {
  std::vector<uint8_t> data = randomBytes(40, 3);
  const std::vector<uint8_t> original = data;
  Sha1Context context;
  sha1Init(&context);
  // All 40 bytes fit in the staging buffer, so nothing is transformed in place; the check is that
  // sha1Final writes none of them either.
  sha1Update(&context, data.data(), data.size(), false);
  uint32_t digest[5];
  sha1Final(&context, digest, false);
  EXPECT_EQ(data, original);
  const Sha1Context zero = {};
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Sha1, InstructionCompressorMatchesThePortableOne) {
  if (!cpuHasShaInstructions()) GTEST_SKIP() << "no SHA instructions on this processor";
  for (uint32_t seed = 0; seed < 20; seed++) {
    // From 1 to 134 blocks, starting from differing chaining values.
    const std::vector<uint8_t> data = randomBytes(64 * (1 + seed * 7), seed);
    uint32_t a[5] = {seed, 0xEFCDAB89u, 0x98BADCFEu ^ seed, 0x10325476u, 0xC3D2E1F0u + seed}, b[5];
    std::memcpy(b, a, sizeof a);
    sha1CompressBlocksPortable(a, data.data(), data.size() / 64);
    sha1CompressBlocksSha(b, data.data(), data.size() / 64);
    EXPECT_EQ(digestHex(a), digestHex(b)) << "seed " << seed;

    // The in-place form leaves the same schedule words behind.
    std::vector<uint8_t> blockA(data.begin(), data.begin() + 64), blockB = blockA;
    // Both in-place transforms must agree on the chaining value and on the schedule words left in
    // the block.
    sha1TransformInPlacePortable(a, blockA.data());
    sha1TransformInPlaceSha(b, blockB.data());
    EXPECT_EQ(digestHex(a), digestHex(b)) << "seed " << seed;
    EXPECT_EQ(blockA, blockB) << "seed " << seed;
  }
}

TEST(Sha1, CompactCompressorMatchesTheUnrolledOne) {
  for (uint32_t seed = 0; seed < 20; seed++) {
    std::vector<uint8_t> block = randomBytes(64, seed);
    uint32_t a[5] = {seed, 0xEFCDAB89u, 0x98BADCFEu ^ seed, 0x10325476u, 0xC3D2E1F0u + seed}, b[5];
    std::memcpy(b, a, sizeof a);
    uint32_t w[16];
    for (int i = 0; i < 16; i++)
      w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
             block[4 * i + 3];
    // sha1CompressCompact takes the sixteen words already big-endian and rewrites w; afterwards w
    // must equal the words the in-place form stores in the block.
    sha1CompressCompact(a, w);
    sha1TransformInPlacePortable(b, block.data());
    EXPECT_EQ(digestHex(a), digestHex(b)) << "seed " << seed;
    // The in-place form stores the schedule words little-endian.
    for (int i = 0; i < 16; i++) {
      uint32_t stored = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                        uint32_t(block[4 * i + 3]) << 24;
      EXPECT_EQ(w[i], stored) << "seed " << seed << " word " << i;
    }
  }
}

}  // namespace
