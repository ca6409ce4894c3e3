// PPMd blocks from the encoder inside method-29 data, read by the LZ decoder: switches between
// LZ and PPMd blocks, escapes, and solid files that continue the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "packer_test_support.h"
#include "ppm_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

// Just enough of an LZ block: a table set where every main symbol takes 9 bits (the code of a
// symbol is its number), literals and the end-of-block codes.
class LzBits {
 public:
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++n_ == 8) {
        bytes.push_back(acc_);
        n_ = 0;
      }
    }
  }
  void align() {
    while (n_) put(0, 1);
  }
  void tables() {
    align();
    put(0, 2);                                    // LZ, no delta
    for (int i = 0; i < 20; i++) put(5, 4);       // bit-length codes: all 5 bits
    for (int i = 0; i < 404; i++) put(i < 299 ? 9 : i < 359 ? 6 : 5, 5);
  }
  void literal(uint8_t b) { put(b, 9); }
  // Symbol 256, then "1": a new table header (LZ or PPMd) follows.
  void nextTables() {
    put(256, 9);
    put(1, 1);
  }
  // Symbol 256, then "01": end of the file; a following solid file starts with a table header.
  void endFileRenewingTables() {
    put(256, 9);
    put(1, 2);
  }
  std::vector<uint8_t> bytes;

 private:
  uint8_t acc_ = 0;
  int n_ = 0;
};

std::vector<uint8_t> wordText(size_t size, uint32_t seed) {
  static const char* words[] = {"alpha ", "beta ", "gamma\n", "\x41 ", "delta ", "\x02", "epsilon "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    if (rng() % 50 == 0 && out.size() > 1000) {  // now and then a long repeat
      size_t from = rng() % (out.size() - 600);
      std::vector<uint8_t> copy(out.begin() + from, out.begin() + from + 300 + rng() % 300);
      out.insert(out.end(), copy.begin(), copy.end());
      continue;
    }
    const char* w = words[rng() % 7];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

TEST(PpmInLzStream, BlocksSwitchBothWaysAndSolidFilesContinueTheModel) {
  const std::vector<uint8_t> head = {'h', 'e', 'a', 'd'}, tail = {'t', 'a', 'i', 'l'};
  const std::vector<uint8_t> text1 = wordText(200000, 1), text2 = wordText(50000, 2);
  const std::vector<uint8_t> text3 = wordText(30000, 3);

  // File 1: LZ literals, a PPMd block (new escape byte 0x41), back to LZ, end with new tables.
  LzBits lz;
  lz.tables();
  for (uint8_t b : head) lz.literal(b);
  lz.nextTables();  // here a PPMd block
  lz.align();
  std::vector<uint8_t> file1 = lz.bytes;
  PpmEncoder enc;
  enc.addHistory(head.data(), head.size());
  PpmBlockParams p;
  p.order = 8;
  p.memoryMb = 4;
  p.newEscape = 0x41;
  p.minMatch = p.minRun = 32;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(text1.data(), text1.size());
  enc.endBlock(0);
  append(file1, enc.takeOutput());
  LzBits lzTail;
  lzTail.tables();
  for (uint8_t b : tail) lzTail.literal(b);
  lzTail.endFileRenewingTables();
  lzTail.align();
  append(file1, lzTail.bytes);
  enc.addHistory(tail.data(), tail.size());

  // File 2, solid: a block that keeps the model and the escape byte.
  p.reset = false;
  p.newEscape = -1;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(text2.data(), text2.size());
  enc.endBlock(2);
  std::vector<uint8_t> file2 = enc.takeOutput();

  // File 3, not solid: the escape byte is 2 again and the file starts with a reset.
  enc.startFile();
  p.reset = true;
  ASSERT_TRUE(enc.beginBlock(p));
  enc.encode(text3.data(), text3.size());
  enc.endBlock(2);
  std::vector<uint8_t> file3 = enc.takeOutput();

  std::vector<uint8_t> expected1 = head;
  append(expected1, text1);
  append(expected1, tail);

  MemoryIo<std::vector<uint8_t>> io;
  io.serve(file1);
  LzDecoder decoder;
  decoder.create(io);
  decoder.setDestSize(expected1.size());
  decoder.decodeFile(29, false);
  EXPECT_EQ(io.out, expected1);
  io.serve(file2);
  decoder.setDestSize(text2.size());
  decoder.decodeFile(29, true);
  EXPECT_EQ(io.out, text2);
  io.serve(file3);
  decoder.setDestSize(text3.size());
  decoder.decodeFile(29, false);
  EXPECT_EQ(io.out, text3);
  decoder.destroy();
}

}  // namespace
