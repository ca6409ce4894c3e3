#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "ppm_encoder.h"
#include "unpack/lz_decoder.h"

// PPMd blocks inside the LZ decoder: escapes, switches between block kinds, records and solid
// files. The PPMd symbols come from the packer's PPMd encoder; the escape layer is checked here.
namespace {

std::vector<uint8_t> sample(size_t size, uint32_t seed) {
  static const char* words[] = {"install ", "the ", "\x02", "files ", "into ", "\x02\x02", "folder\n",
                                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const char* w = words[rng() % 8];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    if (rng() % 50 == 0 && out.size() > 400) {  // a long repeat, sent as a match escape
      size_t from = out.size() - 300 - rng() % 100;
      for (int i = 0; i < 290; i++) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// One PPMd block without match escapes, filled by `fill` and ended by escape 2.
template <class Fill>
std::vector<uint8_t> plainBlock(Fill fill) {
  PpmEncoder enc;
  PpmBlockParams params;
  params.minMatch = 0;
  params.minRun = 0;
  EXPECT_TRUE(enc.beginBlock(params));
  fill(enc);
  enc.endBlock(2);
  return enc.takeOutput();
}

std::vector<uint8_t> decodeFiles(const std::vector<std::vector<uint8_t>>& files,
                                 const std::vector<size_t>& sizes) {
  MemoryIo io;
  LzDecoder decoder;
  decoder.create(io);
  for (size_t i = 0; i < files.size(); i++) {
    io.setInput(files[i]);
    decoder.setDestSize(sizes[i]);
    decoder.decodeFile(29, i > 0);
  }
  return io.output;
}

TEST(LzPpmBlocks, EscapesLiteralsAndMatches) {
  std::vector<uint8_t> data = sample(60000, 1);
  for (int escape : {-1, int('a')}) {  // the default escape byte 2, and one changed by the header
    SCOPED_TRACE(escape);
    PpmEncoder enc;
    PpmBlockParams params;
    params.newEscape = escape;
    params.minMatch = 40;  // escape 4
    params.minRun = 8;     // escape 5
    ASSERT_TRUE(enc.beginBlock(params));
    enc.encode(data.data(), data.size());
    enc.endBlock(2);
    EXPECT_EQ(decodeFiles({enc.takeOutput()}, {data.size()}), data);
  }
}

TEST(LzPpmBlocks, SwitchesBetweenBlockKindsWithinAFile) {
  std::vector<uint8_t> first = sample(5000, 2), third = sample(7000, 3);
  PpmEncoder enc;
  ASSERT_TRUE(enc.beginBlock(PpmBlockParams()));
  enc.encode(first.data(), first.size());
  enc.endBlock(0);  // LZ tables follow
  std::vector<uint8_t> packed = enc.takeOutput();

  LzStreamWriter w;
  w.expected = first;
  for (size_t i = 0; i < first.size(); i++) w.window[i] = first[i];
  w.windowPos = uint32_t(first.size());
  w.tables();
  for (char c : std::string("lz part ")) w.literal(uint8_t(c));
  w.match(40, 4000);
  w.symbol(256);  // end of block, new tables: a PPMd block header
  w.bits.put(1, 1);
  w.bits.alignToByte();
  append(packed, w.finish());

  enc.addHistory(w.expected.data() + first.size(), w.expected.size() - first.size());
  PpmBlockParams keep;
  keep.reset = false;
  ASSERT_TRUE(enc.beginBlock(keep));
  enc.encode(third.data(), third.size());
  enc.endBlock(2);
  append(packed, enc.takeOutput());

  std::vector<uint8_t> expected = w.expected;
  append(expected, third);
  EXPECT_EQ(decodeFiles({packed}, {expected.size()}), expected);
}

TEST(LzPpmBlocks, FilterRecordInPpmSymbols) {
  std::vector<uint8_t> data = sample(3000, 4);
  // Filter 0 = INC byte [0] over 16 bytes from 100: first byte, then the record body.
  BitWriter body;
  body.putNumber(1);
  body.putNumber(100);
  body.putNumber(16);
  body.putNumber(3);
  for (uint8_t b : {0xF5, 0x35, 0xC0}) body.putByte(b);
  ASSERT_EQ(body.bytes().size(), 7u);  // a length of 7 takes an extra length byte
  std::vector<uint8_t> record = {0x80 | 0x20 | 6, 0};
  append(record, body.bytes());

  PpmEncoder enc;
  ASSERT_TRUE(enc.beginBlock(PpmBlockParams()));
  enc.encodeFilterRecord(record.data(), record.size());
  enc.encode(data.data(), data.size());
  enc.endBlock(2);
  std::vector<uint8_t> expected = data;
  expected[100]++;
  EXPECT_EQ(decodeFiles({enc.takeOutput()}, {data.size()}), expected);
}

TEST(LzPpmBlocks, SolidFileAfterPpmStartsWithABlockHeader) {
  std::vector<uint8_t> a = sample(4000, 5), b = sample(4000, 6);
  PpmEncoder enc;
  ASSERT_TRUE(enc.beginBlock(PpmBlockParams()));
  enc.encode(a.data(), a.size());
  enc.endBlock(2);
  std::vector<uint8_t> first = enc.takeOutput();
  PpmBlockParams keep;
  keep.reset = false;
  ASSERT_TRUE(enc.beginBlock(keep));
  enc.encode(b.data(), b.size());
  enc.endBlock(2);
  std::vector<uint8_t> expected = a;
  append(expected, b);
  EXPECT_EQ(decodeFiles({first, enc.takeOutput()}, {a.size(), b.size()}), expected);
}

TEST(LzPpmBlocks, BrokenHeadersDecodeNothing) {
  // Order 1 with reset, and a block without reset before any model exists.
  for (std::vector<uint8_t> packed : {std::vector<uint8_t>{0xA0, 0x05, 0, 0, 0, 0, 0, 0},
                                      std::vector<uint8_t>{0x86, 0, 0, 0, 0, 0, 0, 0}}) {
    EXPECT_TRUE(decodeFiles({packed}, {100}).empty());
  }
}

}  // namespace

namespace {

// A long filter record in PPMd symbols whose packed data ends early: the byte reader must stop at
// its buffer's end however many symbols the record still asks for.
TEST(LzPpmBlocks, TruncatedLongRecordStaysInsideTheInputBuffer) {
  std::vector<uint8_t> body(60000);
  std::mt19937 rng(7);
  for (auto& b : body) b = uint8_t(rng());  // incompressible: about a packed byte per symbol
  std::vector<uint8_t> record = {0x80 | 7, uint8_t(body.size() >> 8), uint8_t(body.size())};
  append(record, body);
  std::vector<uint8_t> packed =
      plainBlock([&](PpmEncoder& enc) { enc.encodeFilterRecord(record.data(), record.size()); });
  // 32768 bytes fill the input buffer exactly; the next refill finds the end of the data.
  for (size_t keep : {size_t(100), size_t(5000), size_t(32768), packed.size() / 2}) {
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + long(keep));
    EXPECT_TRUE(decodeFiles({cut}, {1000}).empty());
  }
  // The whole stream, but the source fails after the first buffer.
  MemoryIo io(packed);
  io.failFromRead = 2;
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(1000);
  decoder.decodeFile(29, false);
  EXPECT_TRUE(io.output.empty());
}

TEST(LzPpmBlocks, LiteralRunsWrapAroundTheWindow) {
  // Over twice the window in one block, ending off any boundary: a run stops at the end of the
  // window and the next one goes on at its start.
  std::vector<uint8_t> data = sample(2 * 0x400000 + 12345, 5);
  std::vector<uint8_t> packed = plainBlock([&](PpmEncoder& enc) { enc.encode(data.data(), data.size()); });
  EXPECT_TRUE(decodeFiles({packed}, {data.size()}) == data);
}

// Literals are decoded in runs between refills of the input buffer. A source that hands out its
// bytes in short reads leaves the buffer part-filled: the coder must refill there and not read
// the stale bytes behind them. And when the data ends early, a run must end with it rather than
// decode the rest of the file from nothing.
TEST(LzPpmBlocks, LiteralRunsFollowTheInput) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(300000);
  for (auto& b : data) b = uint8_t('a' + rng() % 20);  // about half a packed byte per symbol
  std::vector<uint8_t> packed = plainBlock([&](PpmEncoder& enc) { enc.encode(data.data(), data.size()); });

  for (size_t chunk : {size_t(1), size_t(7), size_t(1000), size_t(20000)}) {
    SCOPED_TRACE(chunk);
    MemoryIo io(packed);
    io.chunk = chunk;
    LzDecoder decoder;
    decoder.create(io);
    decoder.setDestSize(data.size());
    decoder.decodeFile(29, false);
    EXPECT_TRUE(io.output == data);
  }

  std::vector<uint8_t> half(packed.begin(), packed.begin() + long(packed.size() / 2));
  std::vector<uint8_t> out = decodeFiles({half}, {data.size()});
  EXPECT_LT(out.size(), data.size() * 6 / 10);  // about half the symbols, not the whole file
  ASSERT_GT(out.size(), 1000u);
  size_t sound = out.size() - 1000;  // the last symbols may come from bytes past the end
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(sound), data.begin()));
}

}  // namespace
