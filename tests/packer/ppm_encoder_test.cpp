/*
 * Tests the PPMd block encoder against the test decoder: order rounding, header bytes, refusal of
 * invalid blocks, and round trips through decodePpmBlock. The encoder's calls run beginBlock,
 * encode (and optionally encodeFilterRecord), endBlock with an end code, then output or
 * takeOutput. A later beginBlock without reset keeps the model, and addHistory supplies earlier
 * bytes that matches may reach. The decoder side keeps a PpmModel, a source position and the
 * current escape byte across blocks, so continued blocks are decoded in order with the same model.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ppm_encoder.h"
#include "ppm_test_decoder.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Repeats one source line and changes one random character per copy, so the text is repetitive but
// drifts. The fixed seed makes it the same every run, and two calls share a prefix:
// sampleText(7000) begins with sampleText(5000).
std::vector<uint8_t> sampleText(size_t size) {
  std::string line = "int main(int argc, char** argv) { return run(argc, argv); }\n";
  std::vector<uint8_t> out;
  std::mt19937 rng(3);
  while (out.size() < size) {
    out.insert(out.end(), line.begin(), line.end());
    line[rng() % line.size()] = static_cast<char>('a' + rng() % 26);
  }
  out.resize(size);
  return out;
}

TEST(PpmEncoder, CodableOrders) {
  // Orders up to 16 are kept and 1 is raised to 2. Above 16 only 16 + 3k up to 64 can be coded, so
  // an order rounds down: 18 gives 16, 21 gives 19, 63 gives 61 (16 + 45), and 99 is capped at 64.
  const int cases[][2] = {{1, 2}, {2, 2}, {16, 16}, {17, 16}, {18, 16}, {19, 19}, {21, 19},
                          {22, 22}, {63, 61}, {64, 64}, {99, 64}};
  for (const auto& c : cases) EXPECT_EQ(PpmEncoder::codableOrder(c[0]), c[1]) << c[0];
}

TEST(PpmEncoder, HeaderBytes) {
  struct Case {
    int order, mb, escape;
    std::vector<uint8_t> header;
  };
  // The first byte is 0xA0 plus the order code, which is order - 1 up to 16, so 6 gives 0xA5. The
  // second byte is the memory in MiB minus 1. A new escape adds 0x40 to the first byte and appends
  // the escape byte, as 0xE5 0x00 0x41 shows.
  const Case cases[] = {
      {2, 1, -1, {0xA1, 0x00}},          {6, 16, -1, {0xA5, 0x0F}},
      {16, 8, -1, {0xAF, 0x07}},         {19, 8, -1, {0xB0, 0x07}},
      {22, 8, -1, {0xB1, 0x07}},         {64, 256, -1, {0xBF, 0xFF}},
      {6, 1, 0x41, {0xE5, 0x00, 0x41}},
  };
  for (const Case& c : cases) {
    PpmEncoder enc;
    PpmBlockParams p;
    p.order = c.order;
    p.memoryMb = c.mb;
    p.newEscape = c.escape;
    ASSERT_TRUE(enc.beginBlock(p));
    // After beginBlock alone the output holds exactly the header bytes.
    std::vector<uint8_t> head(enc.output().begin(), enc.output().end());
    EXPECT_EQ(head, c.header) << "order " << c.order;
  }
}

TEST(PpmEncoder, RefusesBadBlocks) {
  PpmEncoder enc;
  PpmBlockParams p;
  p.reset = false;
  EXPECT_FALSE(enc.beginBlock(p));  // nothing to continue yet
  p.reset = true;
  // Memory must lie in 1 to 256 MiB: 0 and 257 fail, while 256 is accepted in HeaderBytes.
  p.memoryMb = 0;
  EXPECT_FALSE(enc.beginBlock(p));
  p.memoryMb = 257;
  EXPECT_FALSE(enc.beginBlock(p));
  // Refused blocks leave no bytes in the output.
  EXPECT_TRUE(enc.output().empty());
}

// Orders 17 to 64 are carried as 16 + 3 steps: the decoder must rebuild the same order, and an
// order the data depends on shows in the decoded bytes.
TEST(PpmEncoder, HighOrdersTravelInTheHeader) {
  std::vector<uint8_t> data = sampleText(60000);
  for (int order : {19, 22, 40, 64}) {
    PpmEncoder enc;
    PpmBlockParams p;
    p.order = order;
    p.memoryMb = 8;
    ASSERT_TRUE(enc.beginBlock(p));
    enc.encode(data.data(), data.size());
    enc.endBlock(2);
    std::vector<uint8_t> packed = enc.takeOutput();
    // Order 40: (40 - 19) / 3 = 7, so the code is 16 + 7 = 23 and the byte is 0xB7.
    EXPECT_EQ(packed[0], 0xA0 + 16 + (order - 19) / 3);
    {
      PpmModel model;
      MemoryPpmSource src(packed);
      int escape = 2;
      std::vector<uint8_t> out;
      EXPECT_EQ(decodePpmBlock(model, src, escape, out).endCode, 2);
      EXPECT_EQ(out, data) << order;
    }
    // The same coded bytes read at order 16 must decode differently, which shows the decoder takes
    // the order from the header.
    packed[0] = 0xAF;  // order 16 instead
    PpmModel model;
    MemoryPpmSource src(packed);
    int escape = 2;
    std::vector<uint8_t> out;
    decodePpmBlock(model, src, escape, out);
    EXPECT_NE(out, data) << order;
  }
}

// Escape 0 ends the block: the LZ tables start right after the flushed coder bytes. A later
// block without reset continues the model and may change the escape byte.
TEST(PpmEncoder, BlocksEndOnAByteBoundaryAndContinueTheModel) {
  std::vector<uint8_t> one = sampleText(5000), two = sampleText(7000);
  // Ending with 0x41 and 2 puts both the new and the old escape byte into the data, so both must
  // come back as literals after the escape changes.
  two.push_back(0x41);
  two.push_back(2);
  PpmEncoder enc;
  PpmBlockParams p;
  p.order = 5;
  p.memoryMb = 2;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(one.data(), one.size());
  enc.endBlock(0);
  // Taken before takeOutput empties the buffer; the decoder must stop exactly here after the first
  // block.
  size_t firstEnd = enc.output().size();
  const uint8_t lzTables[] = {0x12, 0x34};  // stands for the LZ data between the blocks
  std::vector<uint8_t> stream = enc.takeOutput();
  stream.insert(stream.end(), lzTables, lzTables + 2);
  p.reset = false;
  p.newEscape = 0x41;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(two.data(), two.size());
  enc.endBlock(2);
  std::vector<uint8_t> rest = enc.takeOutput();
  // 0xC0 is the PPMd flag plus the new-escape flag without reset, and the escape byte follows it.
  EXPECT_EQ(rest[0], 0xC0);
  EXPECT_EQ(rest[1], 0x41);
  stream.insert(stream.end(), rest.begin(), rest.end());

  PpmModel model;
  MemoryPpmSource src(stream);
  // The escape starts at 2, the value at a file start; decodePpmBlock updates it when a header
  // brings a new escape byte.
  int escape = 2;
  std::vector<uint8_t> out;
  EXPECT_EQ(decodePpmBlock(model, src, escape, out).endCode, 0);
  EXPECT_EQ(out, one);
  EXPECT_EQ(src.position(), firstEnd);
  // Skips the two LZ bytes. out is kept, so the second block appends after the first and its
  // matches can reach back into it.
  src.seek(firstEnd + 2);
  EXPECT_EQ(decodePpmBlock(model, src, escape, out).endCode, 2);  // matches reach into block one
  EXPECT_EQ(escape, 0x41);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + one.size(), out.end()), two);
  EXPECT_EQ(src.position(), stream.size());
  // Only the first block reset the model.
  EXPECT_EQ(model.restartCount(), 1);
}

TEST(PpmEncoder, EscapeByteLiteralsMatchesRunsAndFilterRecords) {
  std::vector<uint8_t> block = sampleText(3000);
  std::vector<uint8_t> data = bytesOf("\x02\x02 escape bytes \x02");
  data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), 300, 'z');           // runs: escape 5
  data.insert(data.end(), block.begin(), block.end());  // a repeat 3000+ bytes back: escape 4
  data.push_back(2);
  PpmBlockParams p;
  p.order = 8;
  p.memoryMb = 4;
  // The filter record is passed as raw bytes and must come back unchanged as the only entry of
  // filterRecords.
  const std::vector<uint8_t> record = {0x80 | 2, 1, 2, 3};

  size_t sizes[2];
  for (int withMatches = 0; withMatches < 2; withMatches++) {
    // The first pass sets the minimum match and run lengths to 0 and the second to 32. The check
    // after the loop requires the second pass to pack smaller.
    p.minMatch = p.minRun = withMatches ? 32 : 0;
    p.alwaysMatch = true;
    PpmEncoder enc;
    ASSERT_TRUE(enc.beginBlock(p));
    enc.encode(data.data(), data.size());
    enc.encodeFilterRecord(record.data(), record.size());
    enc.endBlock(2);
    std::vector<uint8_t> packed = enc.takeOutput();
    sizes[withMatches] = packed.size();
    PpmModel model;
    MemoryPpmSource src(packed);
    int escape = 2;
    std::vector<uint8_t> out;
    PpmBlockResult r = decodePpmBlock(model, src, escape, out);
    EXPECT_EQ(r.endCode, 2);
    EXPECT_EQ(out, data);
    ASSERT_EQ(r.filterRecords.size(), 1u);
    EXPECT_EQ(r.filterRecords[0], record);
  }
  EXPECT_LT(sizes[1], sizes[0]);
}

TEST(PpmEncoder, MatchesReachIntoHistoryFromOutsideTheBlock) {
  std::vector<uint8_t> earlier = sampleText(4000);
  PpmEncoder enc;
  enc.addHistory(earlier.data(), earlier.size());  // as if an LZ block had produced it
  PpmBlockParams p;
  p.minMatch = 32;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(earlier.data() + 1000, 2000);
  enc.endBlock(2);
  std::vector<uint8_t> packed = enc.takeOutput();
  EXPECT_LT(packed.size(), 200u);  // some 2000 bytes of text as seven matches
  PpmModel model;
  MemoryPpmSource src(packed);
  int escape = 2;
  // The decoder's output starts with the same history the encoder was given, so matches into those
  // 4000 bytes resolve; only the bytes after them are compared.
  std::vector<uint8_t> out = earlier;
  EXPECT_EQ(decodePpmBlock(model, src, escape, out).endCode, 2);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4000, out.end()),
            std::vector<uint8_t>(earlier.begin() + 1000, earlier.begin() + 3000));
}

}  // namespace
