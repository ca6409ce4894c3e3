/*
 * Round-trip tests for the method-29 compressor: test data from seeded generators is packed by
 * Method29Encoder or compressMethod29 and decoded by LzDecoder, and the output must match the
 * input byte for byte. Each encoder sends its output bytes to a callback that appends them to a
 * vector, and decodeRun passes those vectors in order through one decoder, so solid files reach
 * back into earlier files. Other tests check size bounds and encoder counters (stats) for match
 * forms and filter records. The bit writer and the Huffman length and code builders are also
 * tested on their own, with exact expected values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "huffman_builder.h"
#include "method29_encoder.h"
#include "packer_test_support.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- fixtures

struct Lcg {
  // Full 64-bit state; next() advances it by one multiply-add step modulo 2^64, so a given seed
  // always yields the same sequence.
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed) {}
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Returns bits 33 to 63, so results are below 2^31; the low bits of such a generator repeat
    // with short periods, so they are dropped.
    return static_cast<uint32_t>(s >> 33);
  }
};

Bytes randomBytes(size_t n, uint64_t seed) {
  Lcg r(seed);
  Bytes b(n);
  // The shift drops the lowest five bits of each 31-bit draw, and the cast keeps the next eight.
  for (auto& x : b) x = static_cast<uint8_t>(r.next() >> 5);
  return b;
}

Bytes textBytes(size_t n, uint64_t seed) {
  static const char* words[] = {"the", "file", "archive", "window", "decoder", "of", "and", "a",
                                "match", "distance", "length", "table", "is", "to", "in", "for",
                                "compression", "data", "block", "with", "each", "symbol", "code"};
  Lcg r(seed);
  std::string s;
  // Appends a word and then one separator: ".\n" or ", " with a chance of 1/16 each, otherwise a
  // space. The string can run past n, and the return cuts it to exactly n bytes.
  while (s.size() < n) {
    s += words[r.next() % (sizeof words / sizeof *words)];
    uint32_t k = r.next() % 16;
    s += k == 0 ? ".\n" : k == 1 ? ", " : " ";
  }
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Records with counters, small fields and pointers, as in executables and tables.
Bytes binaryBytes(size_t n, uint64_t seed) {
  Lcg r(seed);
  Bytes b;
  uint32_t addr = 0x401000;
  while (b.size() < n) {
    uint32_t kind = r.next() % 4;
    uint8_t rec[16] = {};
    // The first byte is one of 0xE8 to 0xEB, so call-like bytes are common for filters to find.
    rec[0] = static_cast<uint8_t>(0xE8 + kind);
    // The address grows by 0 to 63 per record and is copied in host byte order, so nearby records
    // share their upper bytes.
    addr += r.next() % 64;
    std::memcpy(rec + 1, &addr, 4);
    rec[5] = static_cast<uint8_t>(r.next() % 8);
    rec[8] = static_cast<uint8_t>(kind * 3);
    if (kind == 3) rec[12] = static_cast<uint8_t>(r.next());
    b.insert(b.end(), rec, rec + 16);
  }
  // Cuts the last 16-byte record when n is not a multiple of 16.
  b.resize(n);
  return b;
}

// ---------------------------------------------------------------- decoding through the module

struct PackedFile {
  Bytes packed;
  uint64_t size;
  bool solid;
};

// Decodes a run of files with one decoder, as an extraction run does.
std::vector<Bytes> decodeRun(const std::vector<PackedFile>& files) {
  // One in-memory io and one decoder serve every file, so a solid file can reuse the window and
  // tables left by the file before it.
  MemoryIo<Bytes> io;
  LzDecoder dec;
  dec.create(io);
  std::vector<Bytes> result;
  for (const PackedFile& f : files) {
    io.serve(f.packed);
    dec.setDestSize(f.size);
    // The 29 is the method number and f.solid chooses whether decoding continues the earlier
    // state.
    dec.decodeFile(29, f.solid);
    result.push_back(io.out);
  }
  dec.destroy();
  return result;
}

Bytes roundTrip(const Bytes& data, int level, size_t* packedSize = nullptr) {
  Bytes packed = compressMethod29(data.data(), data.size(), level);
  if (packedSize) *packedSize = packed.size();
  // Packs the data as one non-solid file and returns the decoder's output; the caller compares it
  // with the input.
  return decodeRun({{packed, data.size(), false}})[0];
}

// ---------------------------------------------------------------- bit writer and code lengths

TEST(BitWriter, WritesMostSignificantBitFirstAndPadsWithZeros) {
  BitWriter w;
  // Bits go in most significant first: 1, 00 and 11111 fill the first byte as 10011111 = 0x9F.
  w.put(1, 1);
  w.put(0, 2);
  w.put(0x1F, 5);      // byte 1: 1 00 11111
  w.put(0xABCD, 16);   // bytes 2-3
  w.put(0x5, 3);       // 101 then padding
  // 101 is padded with five zero bits to 10100000 = 0xA0, which brings the count to 32 bits before
  // the final 32 ones.
  w.alignToByte();
  w.put(0xFFFFFFFFu, 32);
  EXPECT_EQ(w.bytes(), (Bytes{0x9F, 0xAB, 0xCD, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(w.bitCount(), 64u);
}

// Kraft sum of a length set, in units of 2^-15.
uint32_t kraft(const std::vector<uint8_t>& lengths) {
  uint32_t k = 0;
  for (uint8_t l : lengths)
    if (l) k += 1u << (15 - l);
  return k;
}

TEST(CodeLengths, StayWithinLimitAndFormCompleteCodes) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
  };
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];  // depth 39 unlimited
  std::vector<uint32_t> flat(299, 7);
  std::vector<uint32_t> sparse(299, 0);
  sparse[3] = 1;
  sparse[250] = 1000000;
  sparse[298] = 2;
  std::vector<uint32_t> skew(299, 1);
  // With 298 ones added, the total is 4000000298, which still fits in 32 bits; the single heavy
  // symbol pushes the other lengths against the limit of 15.
  skew[0] = 4000000000u;
  const Case cases[] = {{"fibonacci", fib}, {"flat", flat}, {"sparse", sparse}, {"skewed", skew}};
  for (const Case& c : cases) {
    std::vector<uint8_t> l = buildCodeLengths(c.freqs, 15);
    ASSERT_EQ(l.size(), c.freqs.size()) << c.name;
    for (size_t i = 0; i < l.size(); i++) {
      EXPECT_LE(l[i], 15) << c.name;
      // A length is zero exactly when the symbol's frequency is zero: every used symbol gets a
      // code and no unused symbol does.
      EXPECT_EQ(l[i] == 0, c.freqs[i] == 0) << c.name << " symbol " << i;
    }
    EXPECT_EQ(kraft(l), 1u << 15) << c.name;
  }
}

TEST(CodeLengths, MatchPlainHuffmanWhenTheLimitDoesNotBind) {
  // Frequencies 1, 1, 2, 4, 8: Huffman gives 4, 4, 3, 2, 1; a limit of 3 forces 3, 3, 3, 3, 1.
  std::vector<uint32_t> f = {1, 1, 2, 4, 8};
  EXPECT_EQ(buildCodeLengths(f, 15), (std::vector<uint8_t>{4, 4, 3, 2, 1}));
  EXPECT_EQ(buildCodeLengths(f, 3), (std::vector<uint8_t>{3, 3, 3, 3, 1}));
  // A single used symbol still gets length 1, not 0, so the decoder has a code to read.
  EXPECT_EQ(buildCodeLengths({0, 5, 0}, 15), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(buildCodeLengths({0, 0}, 15), (std::vector<uint8_t>{0, 0}));
}

TEST(CodeLengths, CanonicalCodesAreOrderedByLengthThenSymbol) {
  // The shortest length comes first: symbol 5 (length 2) gets 0; the length-3 codes start at (0 +
  // 1) << 1 = 2, giving symbols 0 to 4 the codes 2 to 6; the length-4 codes start at (6 + 1) << 1
  // = 14.
  std::vector<uint16_t> c = buildCanonicalCodes({3, 3, 3, 3, 3, 2, 4, 4});
  EXPECT_EQ(c, (std::vector<uint16_t>{2, 3, 4, 5, 6, 0, 14, 15}));
}

// ---------------------------------------------------------------- round trips

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> inputs() {
  // Text, random data, record data and the same random data again; the total, 2 MiB plus 3.2
  // million bytes, passes 4 MiB.
  Bytes big = textBytes(2 << 20, 7);
  Bytes rnd = randomBytes(700000, 8);
  big.insert(big.end(), rnd.begin(), rnd.end());
  Bytes bin = binaryBytes(1800000, 9);
  big.insert(big.end(), bin.begin(), bin.end());
  big.insert(big.end(), rnd.begin(), rnd.end());  // 3.8 MiB back: inside the window
  // The cases include the edge sizes zero, one and two bytes as well as large uniform and mixed
  // inputs.
  return {{"empty", {}},
          {"one", {0x41}},
          {"two", {0x00, 0xFF}},
          {"text", textBytes(300000, 1)},
          {"binary", binaryBytes(300000, 2)},
          {"random", randomBytes(200000, 3)},
          {"zeros", Bytes(1500000, 0)},
          {"over4MiB", big}};
}

TEST(Method29Encoder, EveryLevelRoundTripsThroughTheDecoder) {
  for (const Input& in : inputs())
    for (int level = 1; level <= 5; level++) {
      size_t packed = 0;
      Bytes out = roundTrip(in.data, level, &packed);
      ASSERT_EQ(out.size(), in.data.size()) << in.name << " level " << level;
      EXPECT_TRUE(out == in.data) << in.name << " level " << level;
      if (std::string(in.name) == "random") {
        // Random data must not grow by 2% or more: for 200000 bytes, packed must stay below
        // 204000.
        EXPECT_LT(packed, in.data.size() + in.data.size() / 50);
      }
      if (std::string(in.name) == "zeros") {
        // 1.5 million zero bytes must pack into fewer than 4000 bytes at every level.
        EXPECT_LT(packed, 4000u) << level;
      }
    }
}

TEST(Method29Encoder, HigherLevelsCompressBetter) {
  Bytes data = textBytes(400000, 11);
  Bytes bin = binaryBytes(400000, 12);
  data.insert(data.end(), bin.begin(), bin.end());
  size_t s1 = compressMethod29(data.data(), data.size(), 1).size();
  size_t s3 = compressMethod29(data.data(), data.size(), 3).size();
  size_t s5 = compressMethod29(data.data(), data.size(), 5).size();
  // Both comparisons are strict on the same 800000 bytes of text followed by record data.
  EXPECT_LT(s3, s1);
  EXPECT_LT(s5, s3);
}

// Every match form is produced, and each decodes right.
TEST(Method29Encoder, UsesEveryMatchForm) {
  // Structured records 16 bytes apart and copies of a random block at a long distance that is a
  // multiple of 16, so the low four distance bits repeat.
  Bytes data = binaryBytes(200000, 21);
  Bytes rnd = randomBytes(8192, 22);
  // Forty copies of the block follow each other 8192 bytes apart, so each copy can be matched at
  // that distance.
  for (int k = 0; k < 40; k++) {
    data.insert(data.end(), rnd.begin(), rnd.end());
    Bytes noise = randomBytes(3, 100 + k);
    // Each copy has 40 bytes changed at 200-byte steps (up to offset 7800, inside the block);
    // OR-ing with 1 makes each XOR mask nonzero, so every one of those bytes really changes.
    for (size_t i = 0; i < 40; i++) data[data.size() - 8192 + i * 200] ^= noise[i % 3] | 1;
  }
  Bytes text = textBytes(100000, 23);
  data.insert(data.end(), text.begin(), text.end());
  for (int level : {2, 5}) {
    Bytes packed;
    Method29Options o;
    o.level = level;
    Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { packed.insert(packed.end(), d, d + n); });
    enc.beginFile(data.size(), false);
    enc.write(data.data(), data.size());
    enc.endFile();
    // Stats are read after endFile, so they count the whole file; each counter must be above zero
    // at both levels.
    const Method29Encoder::Stats& st = enc.stats();
    EXPECT_GT(st.literals, 0u) << level;
    EXPECT_GT(st.matches, 0u) << level;
    EXPECT_GT(st.oldDistMatches, 0u) << level;
    EXPECT_GT(st.shortMatches, 0u) << level;
    EXPECT_GT(st.lastMatches, 0u) << level;
    EXPECT_GT(st.lowDistRepeats, 0u) << level;
    EXPECT_TRUE(decodeRun({{packed, data.size(), false}})[0] == data) << level;
  }
}

// The optimal parser (levels 4 and 5) on forms it prices specially: copies with single changed
// bytes (a match, a literal, then the same distance again), runs longer than one match, and
// copies that straddle the parser's block edges. Each must decode exactly and pack to about the
// size of what is new in it.
TEST(Method29Encoder, OptimalParseOfEditedCopiesRunsAndBlockEdges) {
  Bytes edited = randomBytes(3000, 71);
  for (int k = 0; k < 30; k++) {
    Bytes copy(edited.begin(), edited.begin() + 3000);
    // Six bytes of each copy are flipped at positions that move with k, so each copy differs in a
    // different place from the first block.
    for (int e = 0; e < 6; e++) copy[(k * 131 + e * 487) % 3000] ^= 0x5A;
    edited.insert(edited.end(), copy.begin(), copy.end());
  }
  Bytes runs;
  for (int k = 0; k < 20; k++) {
    // Run k is 1000 + 37k bytes of the value k, followed by 50 random bytes that cannot be
    // matched.
    runs.insert(runs.end(), 1000 + k * 37, static_cast<uint8_t>(k));
    Bytes tail = randomBytes(50, 72 + k);
    runs.insert(runs.end(), tail.begin(), tail.end());
  }
  Bytes edges = randomBytes(120000, 73);
  // Appends [1000, 61000) at 120000, so the copy spans offsets 120000 to 180000 and crosses
  // 131072; the next copy runs from 180000 to 320000 and crosses 262144.
  edges.insert(edges.end(), edges.begin() + 1000, edges.begin() + 61000);  // over the 128 KiB edge
  edges.insert(edges.end(), edges.begin() + 5, edges.begin() + 140005);    // and over the next
  struct Case {
    const char* name;
    const Bytes& data;
    size_t maxPacked;
  };
  // The size budgets allow 36 bytes per changed byte plus one 3000-byte original, 12 bytes per run
  // plus its 50-byte tail, and 2% over the random part, each with 600 bytes of slack.
  const Case cases[] = {{"edited copies", edited, 3000 + 30 * 6 * 6 + 600},
                        {"runs", runs, 20 * 50 + 20 * 12 + 600},
                        {"block edges", edges, 120000 + 120000 / 50 + 600}};
  for (const Case& c : cases)
    for (int level : {4, 5}) {
      Bytes packed;
      Method29Options o;
      o.level = level;
      Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { packed.insert(packed.end(), d, d + n); });
      enc.beginFile(c.data.size(), false);
      enc.write(c.data.data(), c.data.size());
      enc.endFile();
      EXPECT_TRUE(decodeRun({{packed, c.data.size(), false}})[0] == c.data) << c.name << " level " << level;
      EXPECT_LT(packed.size(), c.maxPacked) << c.name << " level " << level;
      if (&c.data == &edited) {
        // Thirty copies with six edits each must produce more than 150 matches that reuse an
        // earlier distance.
        EXPECT_GT(enc.stats().oldDistMatches, 30u * 5) << level;
      }
    }
}

// A block repeated at exactly the distances where the coded length changes meaning.
TEST(Method29Encoder, LengthAdjustmentsAtDistanceThresholds) {
  for (uint32_t dist : {0x1FFFu, 0x2000u, 0x2001u, 0x3FFFFu, 0x40000u, 0x40001u, 0x3FFFFFu}) {
    // The seed is the distance itself, so each case has its own data; the 3000 appended bytes
    // repeat exactly dist bytes back.
    Bytes data = randomBytes(dist, dist);
    Bytes head(data.begin(), data.begin() + 3000);
    data.insert(data.end(), head.begin(), head.end());
    for (int level : {1, 4}) {
      size_t packed = 0;
      EXPECT_TRUE(roundTrip(data, level, &packed) == data) << std::hex << dist << " level " << level;
      // The budget is the random part plus 2% and 200 bytes, so the 3000-byte copy must be sent as
      // a match.
      EXPECT_LT(packed, dist + dist / 50 + 200) << std::hex << dist;  // the copy costs almost nothing
    }
  }
}

// Data beyond the window is never referenced: a block repeated 4 MiB + 1 back must be sent again.
TEST(Method29Encoder, NeverReachesBeyondTheWindow) {
  Bytes block = randomBytes(100000, 31);
  Bytes data = block;
  // Fills to 0x400001 bytes, so the appended block starts exactly 0x400001 bytes after its first
  // copy.
  data.resize(0x400001 - 0, 0);
  // The filler i * 7 >> 9 changes slowly, so it packs small and does not repeat the random block.
  for (size_t i = block.size(); i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 >> 9);
  data.insert(data.end(), block.begin(), block.end());
  Bytes out = roundTrip(data, 3);
  EXPECT_TRUE(out == data);
}

TEST(Method29Encoder, StreamsInSmallPiecesAndEmitsBeforeTheEnd) {
  Bytes data = textBytes(3 << 20, 41);
  Bytes packed;
  size_t beforeEnd = 0;
  Method29Options o;
  o.level = 2;
  Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { packed.insert(packed.end(), d, d + n); });
  enc.beginFile(data.size(), false);
  // Feeds the file in 777-byte pieces; the last piece is shorter, because 3 MiB is not a multiple
  // of 777.
  for (size_t i = 0; i < data.size(); i += 777) enc.write(data.data() + i, std::min<size_t>(777, data.size() - i));
  beforeEnd = packed.size();
  enc.endFile();
  // More than half of the output must reach the callback before endFile, so the encoder cannot
  // hold the whole file until the end.
  EXPECT_GT(beforeEnd, packed.size() / 2);
  EXPECT_EQ(enc.filePackedSize(), packed.size());
  EXPECT_EQ(enc.fileUnpackedSize(), data.size());
  // The method byte is checked only against this fixed expected value.
  EXPECT_EQ(enc.methodByte(), 0x32);
  EXPECT_TRUE(decodeRun({{packed, data.size(), false}})[0] == data);
}

// ---------------------------------------------------------------- solid runs

struct SolidStep {
  Bytes data;
  bool solid;
  TableCarry carry;
};

void checkRun(const std::vector<SolidStep>& steps, int level, const char* what) {
  Method29Options o;
  o.level = level;
  Bytes cur;
  Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { cur.insert(cur.end(), d, d + n); });
  std::vector<PackedFile> files;
  for (const SolidStep& s : steps) {
    // The buffer is cleared before each file, so each PackedFile holds only the bytes emitted for
    // that file.
    cur.clear();
    enc.beginFile(s.data.size(), s.solid);
    enc.write(s.data.data(), s.data.size());
    // The step's carry setting, Keep or Renew, is passed to endFile, and the decoder must follow
    // it.
    enc.endFile(s.carry);
    files.push_back({cur, s.data.size(), s.solid});
  }
  std::vector<Bytes> out = decodeRun(files);
  for (size_t i = 0; i < steps.size(); i++)
    EXPECT_TRUE(out[i] == steps[i].data) << what << " level " << level << " file " << i;
}

TEST(Method29Encoder, NonSolidFileEncodesAsInANewEncoder) {
  // Files packed on several threads come from encoders with other histories: a file that starts a
  // stream must not depend on what its encoder saw before. A four-letter alphabet leaves many
  // hash buckets empty in a new encoder, where a used one has entries of earlier files.
  std::vector<Bytes> files;
  uint32_t x = 7;
  for (size_t size : {3000, 20000, 1, 9000}) {
    Bytes f(size);
    // The top two bits of each step pick one of four letters, giving the small alphabet the
    // comment above needs.
    for (uint8_t& b : f) b = uint8_t("acgt"[(x = x * 1103515245u + 12345u) >> 30]);
    files.push_back(f);
  }
  files.push_back(textBytes(50000, 61));
  // A name at the very start that comes back in the text: a match that reaches back to byte 0.
  std::string readme = "kiv-remote-steady-links\n\nThe kiv-remote-steady-links program keeps links steady "
                       "between runs. Install kiv-remote-steady-links next to kivpack and name it in the "
                       "script; kiv-remote-steady-links then keeps every link it is given.\n";
  for (int i = 0; i < 6; i++) {
    files.push_back(Bytes(readme.begin(), readme.end()));
    // Each later copy has one more capital letter inserted at 3 * i, so the copies differ near
    // their start.
    readme.insert(readme.begin() + 3 * i, char('A' + i));
  }
  // Long repeats, which PPMd blocks may send as match codes (a choice steered by prices measured
  // as the encoder goes).
  Bytes verse = textBytes(300, 62), repeats;
  for (int i = 0; i < 40; i++) {
    repeats.insert(repeats.end(), verse.begin(), verse.end());
    // Flips the case bit of one byte after each copy, so later copies drift further from the
    // first.
    verse[size_t(i * 7) % verse.size()] ^= 0x20;
  }
  files.insert(files.begin() + 1, repeats);
  files.push_back(repeats);
  for (int run = 0; run < 7; run++) {
    // Runs 0 to 4 use levels 1 to 5; runs 5 and 6 use levels 3 and 4 with PPMd always on and 4 MB
    // of model memory.
    int level = run < 5 ? run + 1 : run - 2;
    Bytes current;
    Method29Options options;
    options.level = level;
    options.filters = true;
    if (run >= 5) {
      options.ppm = Method29Options::Ppm::Always;
      options.ppmMemoryMb = 4;
    }
    Method29Encoder used(options, [&](const uint8_t* d, size_t n) { current.insert(current.end(), d, d + n); });
    for (size_t i = 0; i < files.size(); i++) {
      current.clear();
      used.beginFile(files[i].size(), false);
      used.write(files[i].data(), files[i].size());
      used.endFile();
      Bytes alone;
      Method29Encoder fresh(options, [&](const uint8_t* d, size_t n) { alone.insert(alone.end(), d, d + n); });
      fresh.beginFile(files[i].size(), false);
      fresh.write(files[i].data(), files[i].size());
      fresh.endFile();
      // The encoder that has already packed earlier files must give byte-for-byte the same output
      // as a new encoder with the same options.
      EXPECT_TRUE(current == alone) << "level " << level << (run >= 5 ? " PPMd" : "") << " file " << i;
    }
  }
}

TEST(Method29Encoder, SolidRunsCarryWindowDistancesAndTables) {
  Bytes a = textBytes(120000, 51), b = binaryBytes(90000, 52), c = randomBytes(5000, 53);
  // One flipped bit at offset 500 keeps a2 from being an exact copy, so it needs a match, a
  // literal and then the rest.
  Bytes a2 = a;  // a repeat of an earlier file: only solid mode can reach it
  a2[500] ^= 1;
  const TableCarry K = TableCarry::Keep, R = TableCarry::Renew;
  struct Run {
    const char* name;
    std::vector<SolidStep> steps;
  };
  // The runs cover empty files in solid position, one- and two-byte files, and non-solid files
  // that restart the run partway through.
  const Run runs[] = {
      {"keep", {{a, false, K}, {b, true, K}, {a2, true, K}, {c, true, K}}},
      {"renew", {{a, false, R}, {b, true, R}, {a2, true, R}, {c, true, R}}},
      {"mixed", {{a, false, R}, {b, true, K}, {{}, true, K}, {a2, true, R}, {{}, true, R}, {c, true, K}}},
      {"tiny files", {{{1}, false, K}, {{1, 2}, true, R}, {{}, true, K}, {{9}, true, K}, {{9, 9}, true, R}}},
      {"restart", {{a, false, K}, {b, true, K}, {c, false, K}, {a2, true, R}, {b, false, R}}},
  };
  for (const Run& r : runs)
    for (int level : {1, 3, 5}) checkRun(r.steps, level, r.name);
}

// Solid runs of many small, much-repeating files: each file's last bytes enter the match finder
// with less data behind them than later searches compare, which must not make it report
// matches longer than the data agrees.
TEST(Method29Encoder, SolidRunsOfRepeatingSmallFiles) {
  std::vector<SolidStep> steps;
  uint32_t x = 5;
  Bytes motif = textBytes(700, 81);
  for (int i = 0; i < 60; i++) {
    Bytes f;
    // File sizes range from 50 to 949 bytes; each piece is 1 to 100 bytes taken from the first 699
    // bytes of the 700-byte motif.
    size_t n = 50 + (x = x * 1103515245u + 12345u) % 900;
    while (f.size() < n) {
      size_t from = (x = x * 1103515245u + 12345u) % 600;
      size_t len = 1 + (x = x * 1103515245u + 12345u) % 100;
      f.insert(f.end(), motif.begin() + from, motif.begin() + from + len);
      if (x % 3 == 0) f.push_back(static_cast<uint8_t>('0' + x % 7));
    }
    // The first file starts the run and every later one is solid, so the match finder keeps data
    // from file to file.
    steps.push_back({f, i > 0, TableCarry::Keep});
  }
  for (int level : {4, 5}) checkRun(steps, level, "repeating small files");
}

TEST(Method29Encoder, SolidFileReferencesThePreviousOne) {
  Bytes a = randomBytes(200000, 61);
  Bytes packedSolid, packedAlone;
  for (bool solid : {true, false}) {
    Method29Options o;
    Bytes cur;
    Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { cur.insert(cur.end(), d, d + n); });
    // The first file is always packed non-solid; only the second file's mode changes between the
    // two passes.
    enc.beginFile(a.size(), false);
    enc.write(a.data(), a.size());
    enc.endFile();
    cur.clear();
    enc.beginFile(a.size(), solid);
    enc.write(a.data(), a.size());
    enc.endFile();
    (solid ? packedSolid : packedAlone) = cur;
  }
  // The solid copy fits in under 2000 bytes because it can match all of the first file; the
  // non-solid copy of random data stays close to full size.
  EXPECT_LT(packedSolid.size(), 2000u);
  EXPECT_GT(packedAlone.size(), a.size() - 1000);
}

// ---------------------------------------------------------------- filters

void put16(Bytes& b, uint32_t v) {
  // Writes little-endian, low byte first; put32 writes the low half before the high half.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// 16-bit stereo PCM: two slow waves with a little noise.
Bytes wavFile(uint32_t frames, uint64_t seed) {
  Bytes b = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the 36 header bytes after this field plus four bytes per stereo 16-bit
  // frame.
  put32(b, 36 + frames * 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  put32(b, 16);
  // PCM format 1, two channels, 44100 Hz, byte rate 44100 * 4, block align 4, 16 bits per sample.
  put16(b, 1);
  put16(b, 2);
  put32(b, 44100);
  put32(b, 44100 * 4);
  put16(b, 4);
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  put32(b, frames * 4);
  Lcg r(seed);
  int32_t l = 0, rr = 0, vl = 0, vr = 0;
  for (uint32_t i = 0; i < frames; i++) {
    // Each velocity takes a random step from -4 to 4 and loses 1/64 of itself, so the wave stays
    // slow; positions are clamped to ±32000.
    vl += static_cast<int32_t>(r.next() % 9) - 4 - vl / 64;
    vr += static_cast<int32_t>(r.next() % 9) - 4 - vr / 64;
    l = std::max(-32000, std::min(32000, l + vl));
    rr = std::max(-32000, std::min(32000, rr + vr));
    put16(b, static_cast<uint16_t>(l));
    put16(b, static_cast<uint16_t>(rr));
  }
  return b;
}

// 24-bit BMP with smooth gradients.
Bytes bmpFile(uint32_t width, uint32_t height, uint64_t seed) {
  // Rows are padded to four bytes: width 200 gives 600, which is already a multiple of four, while
  // width 5 gives 15, rounded up to 16.
  uint32_t row = (width * 3 + 3) & ~3u;
  Bytes b = {'B', 'M'};
  put32(b, 54 + row * height);
  put32(b, 0);
  // Pixels start at 54, after the 14-byte file header and the 40-byte info header.
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, row * height);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  Lcg r(seed);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      // Each byte follows a linear gradient in x and y plus noise of 0 to 2, which filters can
      // predict well.
      b.push_back(static_cast<uint8_t>(x + y + r.next() % 3));
      b.push_back(static_cast<uint8_t>(x * 2 - y + r.next() % 3));
      b.push_back(static_cast<uint8_t>(y * 3 + r.next() % 3));
    }
    for (uint32_t k = width * 3; k < row; k++) b.push_back(0);
  }
  return b;
}

struct FilteredRun {
  std::vector<PackedFile> files;
  uint64_t records = 0;
  size_t packed = 0;
};

FilteredRun packWithFilters(const std::vector<Bytes>& files, const std::vector<bool>& solid, bool filters) {
  FilteredRun run;
  Method29Options o;
  o.level = 3;
  o.filters = filters;
  Bytes cur;
  Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { cur.insert(cur.end(), d, d + n); });
  for (size_t i = 0; i < files.size(); i++) {
    cur.clear();
    enc.beginFile(files[i].size(), solid[i]);
    enc.write(files[i].data(), files[i].size());
    enc.endFile();
    run.files.push_back({cur, files[i].size(), solid[i]});
    run.packed += cur.size();
  }
  // The filter record count is read once, after the last file has been packed.
  run.records = enc.stats().filterRecords;
  return run;
}

TEST(Method29Encoder, FiltersShrinkAudioAndImagesAndDecodeExactly) {
  const Input cases[] = {{"wav", wavFile(300000, 71)}, {"bmp", bmpFile(640, 480, 72)}};
  for (const Input& c : cases) {
    FilteredRun plain = packWithFilters({c.data}, {false}, false);
    FilteredRun filtered = packWithFilters({c.data}, {false}, true);
    EXPECT_GT(filtered.records, 0u) << c.name;
    // Filtering must save more than a tenth of the unfiltered size.
    EXPECT_LT(filtered.packed, plain.packed - plain.packed / 10) << c.name;
    EXPECT_TRUE(decodeRun(filtered.files)[0] == c.data) << c.name;
  }
}

// An x86-64 ELF image: a code section of calls and RIP-relative loads aimed at a few functions and
// globals, between filler instructions.
Bytes elfX64File(uint32_t codeSize, uint64_t seed) {
  const uint32_t codeAt = 0x1000, shoff = codeAt + codeSize;
  Bytes b(codeAt, 0);
  // ELF magic, 64-bit class, little-endian data, and machine 62 at offset 18, which is x86-64.
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1, b[18] = 62;
  auto set32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  set32(40, shoff);
  // Section header entries are 64 bytes long and there are two of them, at the offset set just
  // above.
  b[58] = 64, b[60] = 2;
  Lcg r(seed);
  // Each step adds at most seven bytes, so the code ends before shoff.
  while (b.size() < codeAt + codeSize - 8) {
    uint32_t v = static_cast<uint32_t>(r.next());
    uint32_t here = static_cast<uint32_t>(b.size());
    if (v % 4 == 0) {  // call one of 40 functions
      uint32_t target = codeAt + (v >> 8) % 40 * 0x400;
      b.push_back(0xE8);
      // The displacement is counted from the end of the five-byte call, so every call to one
      // target shows a different rel32 until the filter makes it absolute.
      put32(b, target - (here + 5));
    } else if (v % 4 == 1) {  // mov rax, [rip + global]
      // Globals lie 8 bytes apart, 1 MiB past the section headers; the displacement is counted
      // from the end of the seven-byte instruction.
      uint32_t global = shoff + 0x100000 + (v >> 8) % 25 * 8;
      b.insert(b.end(), {0x48, 0x8B, 0x05});
      put32(b, global - (here + 7));
    } else {
      static const uint8_t kFiller[] = {0x48, 0x89, 0xC7, 0x31, 0xC0, 0x5D, 0xC3, 0x90, 0x83, 0xEC, 0x08};
      for (int i = 0; i < 3; i++) b.push_back(kFiller[(v >> (8 + 4 * i)) % sizeof kFiller]);
    }
  }
  // Pads with zeros up to the headers and makes room for two 64-bit section headers; the first one
  // stays all zero.
  b.resize(shoff + 128, 0);
  const size_t s1 = shoff + 64;  // the second section header
  set32(s1 + 4, 1);  // PROGBITS
  set32(s1 + 8, 6);  // ALLOC | EXECINSTR
  // Offsets 24 and 32 in a 64-bit section header hold the section's file offset and size.
  set32(s1 + 24, codeAt);
  set32(s1 + 32, codeSize);
  return b;
}

// Two x86-64 images joined: our x86-64 program is sent whole with each image's start in R0, and the
// decoder undoes it exactly.
TEST(Method29Encoder, X64FilterOnJoinedImages) {
  Bytes joined = elfX64File(300000, 91), second = elfX64File(200000, 92);
  joined.insert(joined.end(), second.begin(), second.end());
  FilteredRun plain = packWithFilters({joined}, {false}, false);
  FilteredRun filtered = packWithFilters({joined}, {false}, true);
  // The joined data must make more than two filter records.
  EXPECT_GT(filtered.records, 2u);
  EXPECT_LT(filtered.packed, plain.packed - plain.packed / 10);
  EXPECT_TRUE(decodeRun(filtered.files)[0] == joined);
}

// Filter numbers persist through a solid run and start again after a non-solid file.
TEST(Method29Encoder, FilterNumbersFollowTheDecodersTable) {
  std::vector<Bytes> files = {wavFile(50000, 81), bmpFile(200, 100, 82), textBytes(3000, 83),
                              wavFile(60000, 84), bmpFile(300, 90, 85), wavFile(20000, 86)};
  // File 4 restarts the run, so filter numbers must start again there while the decoder's table is
  // reset.
  std::vector<bool> solid = {false, true, true, true, false, true};
  FilteredRun run = packWithFilters(files, solid, true);
  // At least five records must be made for the four WAV and two BMP files taken together.
  EXPECT_GE(run.records, 5u);
  std::vector<Bytes> out = decodeRun(run.files);
  for (size_t i = 0; i < files.size(); i++) EXPECT_TRUE(out[i] == files[i]) << "file " << i;
}

}  // namespace
