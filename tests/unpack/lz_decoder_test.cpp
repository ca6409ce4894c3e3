#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "unpack/lz_decoder.h"

namespace {

constexpr uint32_t kWindow = 0x400000;

std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, uint64_t destSize,
                            MemoryIo* ioOut = nullptr, int version = 29) {
  MemoryIo local(packed);
  MemoryIo& io = ioOut ? *ioOut : local;
  if (ioOut) io.setInput(packed);
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(destSize);
  decoder.decodeFile(version, false);
  return io.output;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct StreamCase {
  const char* name;
  std::function<void(LzStreamWriter&)> build;
  std::string explicitOutput;  // when set, the output spelled out independently of the writer
};

TEST(LzDecoder, HandBuiltStreams) {
  const StreamCase cases[] = {
      {"literals", [](LzStreamWriter& w) { for (char c : std::string("hello")) w.literal(uint8_t(c)); },
       "hello"},
      {"distance 1 length 10 repeats the byte",
       [](LzStreamWriter& w) {
         w.literal('x');
         w.match(10, 1);
       },
       std::string(11, 'x')},
      {"overlapping pattern",
       [](LzStreamWriter& w) {
         for (char c : std::string("abc")) w.literal(uint8_t(c));
         w.match(8, 3);
       },
       "abcabcabcab"},
      {"symbol 258 before any match does nothing",
       [](LzStreamWriter& w) {
         w.literal('A');
         w.repeatLast();
         w.literal('B');
         w.match(3, 2);
         w.repeatLast();
       },
       "ABABABAB"},
      {"259 then 260 use the distances as moved",
       [](LzStreamWriter& w) {
         for (char c : std::string("0123456789")) w.literal(uint8_t(c));
         w.shortMatch(2);
         w.shortMatch(5);
         w.repeatOld(0, 2);  // distance 5, nothing moves
         w.repeatOld(1, 2);  // distance 2 moves to the front
         w.repeatOld(1, 2);  // so this is distance 5 again
       },
       "0123456789" "89" "78" "98" "98" "89"},
      {"every short-distance slot",
       [](LzStreamWriter& w) {
         for (int i = 0; i < 300; i++) w.literal(uint8_t(i * 13));
         for (uint32_t d : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u})
           w.shortMatch(d);
       },
       ""},
      {"repeat lengths of every slot",
       [](LzStreamWriter& w) {
         for (int i = 0; i < 40; i++) w.literal(uint8_t(i));
         w.match(5, 37);
         for (uint32_t len : {2u, 3u, 9u, 10u, 11u, 17u, 18u, 33u, 34u, 66u, 130u, 200u, 257u})
           w.repeatOld(0, len);
       },
       ""},
      {"long lengths and distances of every slot",
       [](LzStreamWriter& w) {
         std::mt19937 rng(3);
         for (int i = 0; i < 5000; i++) w.literal(uint8_t(rng()));
         for (uint32_t d = 1; d < kWindow; d = d * 3 / 2 + 1) w.match(3 + d % 256, d);
       },
       ""},
      {"new tables mid-file, also sent as differences",
       [](LzStreamWriter& w) {
         w.literal('p');
         w.nextBlock();
         w.literal('q');
         w.symbol(256);
         w.bits.put(1, 1);
         w.tables(true);
         w.literal('r');
         w.match(4, 2);
       },
       "pqrqrqr"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    LzStreamWriter w;
    w.tables();
    c.build(w);
    w.endFile(false);
    if (!c.explicitOutput.empty()) {
      ASSERT_EQ(w.expected, bytesOf(c.explicitOutput)) << "writer model";
    }
    EXPECT_EQ(decode(w.finish(), w.expected.size()), w.expected);
  }
}

TEST(LzDecoder, LongDistancesLengthenTheMatch) {
  struct Case {
    uint32_t distance;
    uint32_t bonus;
  } cases[] = {{0x1FFF, 0}, {0x2000, 1}, {0x3FFFF, 1}, {0x40000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    LzStreamWriter w;
    w.tables();
    w.literal('A');
    w.match(3 + c.bonus, c.distance);  // coded as length 3
    w.endFile(false);
    std::vector<uint8_t> out = decode(w.finish(), 100);
    EXPECT_EQ(out.size(), 1 + 3 + c.bonus);
    EXPECT_EQ(out, w.expected);
  }
}

TEST(LzDecoder, LowDistanceRepeatCoversTheNextFifteenMatches) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(11);
  for (int i = 0; i < 0x3000; i++) w.literal(uint8_t(rng()));
  w.match(3, 0x1005);              // low bits 4 read normally
  w.match(4, 0x2015, true);        // code 16: low bits 4 again, for this and 15 more matches
  for (int i = 0; i < 15; i++) w.match(4, 0x400 + 0x10 * uint32_t(i) + 5);  // no low bits written
  w.match(3, 0x1009);              // read normally again
  w.endFile(false);
  ASSERT_EQ(w.lowRepeat, 0);
  EXPECT_EQ(decode(w.finish(), w.expected.size()), w.expected);
}

TEST(LzDecoder, RandomStreamsDecodeToTheirModel) {
  for (uint32_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    LzStreamWriter w;
    w.tables();
    // Seed 6 runs long enough to wrap the window more than once.
    size_t target = seed == 6 ? 9u << 20 : 200000 + rng() % 400000;
    while (w.expected.size() < target) {
      uint32_t op = rng() % 100;
      size_t have = w.expected.size();
      if (op < 40 || have < 300) {
        w.literal(uint8_t(rng() % (op < 20 ? 4 : 256)));
      } else if (op < 70) {
        uint32_t maxDist = uint32_t(std::min<size_t>(have, kWindow - 1));
        uint32_t d = rng() % 3 ? 1 + rng() % std::min<uint32_t>(maxDist, 300) : 1 + rng() % maxDist;
        uint32_t bonus = (d >= 0x2000) + (d >= 0x40000);
        w.match(3 + bonus + rng() % 256, d);
      } else if (op < 80) {
        w.repeatOld(int(rng() % 4), 2 + rng() % 256);
      } else if (op < 85) {
        w.repeatLast();
      } else if (op < 95) {
        w.shortMatch(1 + rng() % 256);
      } else if (op < 96) {
        w.nextBlock();
      } else {
        // Long runs keep the window moving quickly.
        w.match(258 + (rng() % 2) * 2, 0x40000 + rng() % 0x1000);
      }
    }
    w.endFile(false);
    MemoryIo io;
    io.chunk = 1 + seed * 997;  // short reads: refills land everywhere in the stream
    std::vector<uint8_t> out = decode(w.finish(), w.expected.size(), &io);
    ASSERT_EQ(out.size(), w.expected.size());
    EXPECT_TRUE(out == w.expected);
  }
}

TEST(LzDecoder, SolidFilesFollowTheEndOfDataBits) {
  for (bool newTables : {false, true}) {
    SCOPED_TRACE(newTables);
    LzStreamWriter w;
    w.tables();
    for (char c : std::string("first file")) w.literal(uint8_t(c));
    w.endFile(newTables);
    std::vector<uint8_t> first = w.finish();
    size_t firstSize = w.expected.size();

    w.bits = BitWriter();
    if (newTables) w.tables();
    w.match(5, 10);  // reaches back into the first file: "first"
    w.literal('!');
    w.endFile(false);
    std::vector<uint8_t> second = w.finish();

    MemoryIo io(first);
    LzDecoder decoder;
    decoder.create(io);
    decoder.setDestSize(firstSize);
    decoder.decodeFile(29, false);
    EXPECT_EQ(io.output, bytesOf("first file"));
    io.output.clear();
    io.setInput(second);
    decoder.setDestSize(6);
    decoder.decodeFile(36, true);
    EXPECT_EQ(io.output, bytesOf("first!"));
  }
}

TEST(LzDecoder, OutputStopsAtTheFileSize) {
  LzStreamWriter w;
  w.tables();
  w.literal('a');
  for (int i = 0; i < 40000; i++) w.match(258, 1);  // about 10 MiB
  w.endFile(false);
  std::vector<uint8_t> packed = w.finish();
  for (uint64_t destSize : {uint64_t(0), uint64_t(1000), uint64_t(w.expected.size() - 1)}) {
    SCOPED_TRACE(destSize);
    MemoryIo io;
    std::vector<uint8_t> out = decode(packed, destSize, &io);
    EXPECT_EQ(out.size(), destSize);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), w.expected.begin()));
    // Decoding returned after the first flush that passed the size, long before the input end.
    if (destSize < 1000000) {
      EXPECT_LT(io.readPosition, packed.size());
    }
  }
}

// The window holds 4 MiB; a match may be up to 260 bytes long (287 in PPMd blocks). Whatever gap
// is left before unflushed output when a long match starts, no output may be lost.
TEST(LzDecoder, LongMatchNeverOverrunsUnflushedOutput) {
  for (uint32_t gap : {259u, 260u, 261u, 287u, 288u, 289u}) {
    SCOPED_TRACE(gap);
    LzStreamWriter w;
    w.tables();
    uint32_t target = kWindow - gap;  // bytes produced before the long match
    for (int i = 0; i < 600; i++) w.literal(uint8_t(i * 31 + i / 7));
    while (target - w.expected.size() >= 516) w.match(258, 1 + uint32_t(w.expected.size() % 500));
    uint32_t rest = target - uint32_t(w.expected.size());
    w.match(rest / 2, 7);
    w.match(rest - rest / 2, 300);
    ASSERT_EQ(w.expected.size(), target);
    w.match(260, 0x40000 + 17);
    for (int i = 0; i < 5; i++) w.literal('z');
    w.endFile(false);
    std::vector<uint8_t> out = decode(w.finish(), w.expected.size());
    ASSERT_EQ(out.size(), w.expected.size());
    EXPECT_TRUE(out == w.expected);
  }
}

TEST(LzDecoder, OnlyVersions29And36AreDecoded) {
  LzStreamWriter w;
  w.tables();
  w.literal('k');
  w.endFile(false);
  for (int version : {20, 26, 15, 30, 29, 36}) {
    SCOPED_TRACE(version);
    MemoryIo io;
    std::vector<uint8_t> out = decode(w.finish(), 1, &io, version);
    bool handled = version == 29 || version == 36;
    EXPECT_EQ(out, handled ? bytesOf("k") : std::vector<uint8_t>());
    EXPECT_EQ(io.readCalls > 0, handled);
  }
}

TEST(LzDecoder, BrokenTableHeaders) {
  // Bit-length table: all 20 symbols with 5-bit codes, then the first code-length symbol.
  auto header = [](uint32_t firstSymbol) {
    LzStreamWriter w;
    w.bits.put(0, 2);
    for (int i = 0; i < 20; i++) w.bits.put(5, 4);
    w.bits.put(firstSymbol, 5);
    w.bits.put(0, 3);  // 3 + 0 repeats
    for (int i = 3; i < 404; i++) w.bits.put(i < 299 ? 9 : i < 359 ? 6 : 5, 5);
    // Symbols 0..2 have no code, so every 9-bit code names the symbol three further on.
    w.bits.put('q' - 3, 9);
    w.bits.put(256 - 3, 9);
    w.bits.put(0, 2);
    return w.finish();
  };
  // A repeat of the previous length at entry 0 has nothing to repeat: the table is broken.
  EXPECT_TRUE(decode(header(16), 10).empty());
  // Zeros at entry 0 are fine: symbols 0..2 get no code, 'q' keeps its 9-bit code.
  EXPECT_EQ(decode(header(18), 10), bytesOf("q"));
}

TEST(LzDecoder, AllZeroLengthsDecodeZerosUntilTheInputEnds) {
  LzStreamWriter w;
  w.bits.put(0, 2);
  for (int i = 0; i < 20; i++) w.bits.put(5, 4);
  for (int i = 0; i < 404; i++) w.bits.put(0, 5);
  for (int i = 0; i < 100; i++) w.bits.putByte(0xFF);
  std::vector<uint8_t> out = decode(w.finish(), 1 << 20);
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 100u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size()));
}

TEST(LzDecoder, StreamErrorStopsDecoding) {
  LzStreamWriter w;
  w.tables();
  w.literal('a');
  w.endFile(false);
  MemoryIo io;
  io.failNext = true;
  EXPECT_TRUE(decode(w.finish(), 10, &io).empty());
}

TEST(LzDecoder, DamagedInputEndsWithinTheFileSize) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; i++) {
    if (rng() % 3) w.literal(uint8_t(rng()));
    else w.match(3 + rng() % 200, 1 + rng() % 2000);
  }
  w.filterRecord(0x80 | 0x20, {0x00, 0x00});
  w.endFile(false);
  std::vector<uint8_t> valid = w.finish();
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> packed;
    if (round % 3 == 0) {
      packed.resize(rng() % 3000);
      for (auto& b : packed) b = uint8_t(rng());
    } else {
      packed = valid;
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; i++) packed[rng() % packed.size()] ^= uint8_t(1 << (rng() % 8));
      if (round % 3 == 2) packed.resize(rng() % packed.size());
    }
    uint64_t destSize = rng() % 2 ? w.expected.size() : rng() % 5000;
    MemoryIo io;
    io.chunk = 1 + rng() % 4096;
    std::vector<uint8_t> out = decode(packed, destSize, &io);
    ASSERT_LE(out.size(), destSize) << round;
  }
}

// A decoder created again (a new run, or the comment after the files) keeps nothing: the window
// reads as zeros again, the tables must be sent again.
TEST(LzDecoder, CreateAgainStartsAfresh) {
  LzStreamWriter w;
  w.tables();
  for (int i = 0; i < 100; i++) w.literal('x');
  w.endFile(false);
  MemoryIo io(w.finish());
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(100);
  decoder.decodeFile(29, false);
  ASSERT_EQ(io.output.size(), 100u);

  LzStreamWriter again;  // distance 0 (no match yet) copies each byte onto itself: shows the window
  again.tables();
  again.repeatOld(0, 10);
  again.endFile(false);
  MemoryIo io2(again.finish());
  decoder.create(io2);
  decoder.setDestSize(10);
  decoder.decodeFile(29, true);  // solid, but a new run has no tables yet
  EXPECT_EQ(io2.output, std::vector<uint8_t>(10, 0));
}

// The low-distance repeat count belongs to the table set: a solid file that keeps the tables
// keeps the count too.
TEST(LzDecoder, LowDistanceRepeatCarriesIntoASolidFileKeepingTheTables) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(9);
  for (int i = 0; i < 0x2100; i++) w.literal(uint8_t(rng()));
  w.match(3, 0x1005);
  w.match(4, 0x2015, true);  // 15 more matches use low bits 4
  w.endFile(false);
  std::vector<uint8_t> first = w.finish();
  size_t firstSize = w.expected.size();
  w.bits = BitWriter();
  for (int i = 0; i < 6; i++) w.match(3, 0x105 + 0x10 * uint32_t(i));  // no low bits written
  w.endFile(false);
  ASSERT_EQ(w.lowRepeat, 9);

  MemoryIo io(first);
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(firstSize);
  decoder.decodeFile(29, false);
  io.setInput(w.finish());
  decoder.setDestSize(w.expected.size() - firstSize);
  decoder.decodeFile(29, true);
  EXPECT_EQ(io.output, w.expected);
}

// Every copy width the match copy has: lengths around its step sizes (4, 8, 16 and their
// multiples) at every distance up to 48, where the copy overlaps its own output, and at longer
// ones. The writer's model copies byte by byte.
TEST(LzDecoder, MatchCopiesEveryLengthAtShortDistances) {
  LzStreamWriter w;
  w.tables();
  std::mt19937 rng(11);
  for (int i = 0; i < 600; i++) w.literal(uint8_t(rng()));
  const uint32_t lengths[] = {3,  4,  5,  6,  7,  8,  9,  15, 16, 17, 23, 24,  25,  31,  32,
                              33, 40, 47, 48, 49, 63, 64, 65, 80, 97, 128, 129, 200, 255, 258};
  for (uint32_t distance = 1; distance <= 48; distance++) {
    for (uint32_t length : lengths) {
      w.match(length, distance);
      w.literal(uint8_t(rng()));
    }
    w.shortMatch(distance);  // length 2
    w.repeatOld(0, 3);
  }
  for (uint32_t distance : {63u, 64u, 65u, 255u, 256u, 257u, 5000u}) {
    for (uint32_t length : lengths) w.match(length, distance);
  }
  w.endFile(false);
  std::vector<uint8_t> out = decode(w.finish(), w.expected.size());
  ASSERT_EQ(out.size(), w.expected.size());
  EXPECT_TRUE(out == w.expected);
}

// Canonical codes for `lengths`, as the format assigns them: shorter codes first, symbols in
// order within a length. Written out here independently of the decoder's table.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (int len = 1; len <= 15; len++) {
    for (size_t s = 0; s < lengths.size(); s++) {
      if (lengths[s] == len) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// Main codes of every length from 1 to 15: literal 'A' + i has length i + 1 (i = 0..14), the
// end-of-block symbol the second code of length 15. Codes longer than the lookup width are
// resolved by the slower search; a stream made of them ends exactly at the last input byte, and
// refills cut it at every byte.
TEST(LzDecoder, LongCodesUpToTheLastInputByte) {
  std::vector<uint8_t> main(299, 0);
  for (int i = 0; i < 15; i++) main['A' + i] = uint8_t(i + 1);
  main[256] = 15;
  std::vector<uint32_t> codes = canonicalCodes(main);
  for (uint32_t leading = 0; leading < 8; leading++) {
    SCOPED_TRACE(leading);
    BitWriter bits;
    bits.put(0, 2);
    for (int i = 0; i < 20; i++) bits.put(5, 4);
    for (int i = 0; i < 404; i++) bits.put(i < 299 ? main[size_t(i)] : 0, 5);
    std::string text(leading, 'A');  // one bit each: moves where the last code ends
    std::mt19937 rng(leading);
    for (int i = 0; i < 3000; i++) text += char('A' + (rng() % 3 ? 14 - rng() % 5 : rng() % 15));
    for (char c : text) bits.put(codes[size_t(c)], main[size_t(c)]);
    bits.put(codes[256], 15);
    bits.put(0, 2);  // end of the file's data
    std::vector<uint8_t> packed = bits.bytes();
    for (size_t chunk : {size_t(7), size_t(13), size_t(4096), packed.size()}) {
      SCOPED_TRACE(chunk);
      MemoryIo io;
      io.chunk = chunk;
      EXPECT_EQ(decode(packed, text.size(), &io), bytesOf(text));
    }
  }
}

}  // namespace
