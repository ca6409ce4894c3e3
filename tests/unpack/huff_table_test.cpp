/*
 * Checks the lookup-table Huffman decoder against a direct canonical decode. For each set of code
 * lengths, all 65536 possible 16-bit peeks must give the same symbol and bit count from both. The
 * sets include all-zero lengths, a lone code, over-subscribed and above-15 lengths, and random
 * sets. A rebuild must also forget the previous symbols.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/huff_table.h"

namespace {

// The canonical decode written out plainly, the way the table is defined: limits per length,
// the smallest length whose limit lies above the peeked value, the index from the length's base.
struct PlainDecode {
  // limit[len] is the 16-bit left-aligned value just past all codes of length len or less, capped
  // at 0xFFFF. base[len] counts the symbols with shorter codes.
  uint32_t limit[16] = {}, base[16] = {};
  std::vector<uint32_t> symbols;

  explicit PlainDecode(const std::vector<uint8_t>& lengths) {
    uint32_t hist[16] = {};
    for (uint8_t l : lengths) hist[l & 15]++;
    // Length 0, or any multiple of 16, means no code.
    hist[0] = 0;
    uint32_t n = 0;
    for (int len = 1; len < 16; len++) {
      // n doubles every step, so shifting by 15 - len aligns it. A lone length-1 code gives n = 2
      // and limit 0x8000 at every length.
      n = 2 * (n + hist[len]);
      limit[len] = std::min<uint32_t>(n << (15 - len), 0xFFFF);
      base[len] = base[len - 1] + hist[len - 1];
    }
    symbols.assign(lengths.size(), 0);
    uint32_t next[16];
    for (int len = 0; len < 16; len++) next[len] = base[len];
    for (size_t i = 0; i < lengths.size(); i++) {
      if (lengths[i] & 15) symbols[next[lengths[i] & 15]++] = uint32_t(i);
    }
  }
  // Symbol and bits consumed for the 16 bits `peek`.
  std::pair<uint32_t, uint32_t> decode(uint32_t peek) const {
    // The search stops at length 15, so the lowest peeked bit never takes part.
    uint32_t v = peek & 0xFFFE;
    uint32_t len = 1;
    while (len < 15 && v >= limit[len]) len++;
    uint32_t index = base[len] + ((v - limit[len - 1]) >> (16 - len));
    // Out-of-range indexes fall back to entry 0. For the lone code at symbol 5, peek 0xFFFF gives
    // len 15 and index 1 + 0x3FFF, past the 10 entries, so the result is symbol 5.
    if (index >= symbols.size()) index = 0;
    return {symbols[index], len};
  }
};

std::pair<uint32_t, uint32_t> decodeWithTable(const HuffTable& table, uint32_t peek) {
  // The peek fills the first two bytes and the rest stay zero; the bits consumed come from pos and
  // bit.
  uint8_t buffer[16] = {uint8_t(peek >> 8), uint8_t(peek)};
  BitReader in;
  in.buf = buffer;
  uint32_t symbol = table.decode(in);
  return {symbol, uint32_t(in.pos) * 8 + in.bit};
}

struct LengthSet {
  const char* name;
  std::vector<uint8_t> lengths;
};

std::vector<LengthSet> lengthSets() {
  std::vector<LengthSet> sets = {
      {"all zero", std::vector<uint8_t>(299, 0)},
      {"one symbol of length 1", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"over-subscribed", std::vector<uint8_t>(20, 1)},
      {"lengths modulo 16", {17, 18, 18, 0, 32, 19, 19}},
      {"fixed width 9", std::vector<uint8_t>(299, 9)},
  };
  // A complete set reaching length 15 (a chain 1, 2, ..., 15, 15), and random sets.
  std::vector<uint8_t> chain;
  for (int i = 1; i <= 15; i++) chain.push_back(uint8_t(i));
  chain.push_back(15);
  sets.push_back({"complete chain to 15", chain});
  std::mt19937 rng(7);
  for (int round = 0; round < 12; round++) {
    size_t count = 1 + rng() % 299;
    std::vector<uint8_t> lengths(count);
    int maxLen = 1 + int(rng() % 15);
    for (auto& l : lengths) l = rng() % 3 == 0 ? 0 : uint8_t(rng() % (maxLen + 1));
    sets.push_back({"random", lengths});
  }
  return sets;
}

TEST(HuffTable, LookupAgreesWithCanonicalDecodeForEveryInput) {
  for (const LengthSet& set : lengthSets()) {
    SCOPED_TRACE(set.name);
    HuffTable table;
    table.build(set.lengths.data(), uint32_t(set.lengths.size()));
    PlainDecode plain(set.lengths);
    for (int len = 0; len < 16; len++) {
      ASSERT_LE(table.limit[len], 0xFFFFu);
      ASSERT_EQ(table.limit[len], plain.limit[len]);
    }
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
      ASSERT_EQ(decodeWithTable(table, peek), plain.decode(peek)) << "peek " << peek;
    }
  }
}

TEST(HuffTable, DegenerateLengthSets) {
  HuffTable table;
  std::vector<uint8_t> zeros(299, 0);
  table.build(zeros.data(), 299);
  // Every input is symbol 0 and takes 15 bits.
  EXPECT_EQ(decodeWithTable(table, 0x0000), std::make_pair(0u, 15u));
  EXPECT_EQ(decodeWithTable(table, 0xFFFF), std::make_pair(0u, 15u));

  std::vector<uint8_t> single = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  table.build(single.data(), 10);
  EXPECT_EQ(decodeWithTable(table, 0x0000), std::make_pair(5u, 1u));
  // A 1 bit has no code: 15 bits, and either a zero-filled entry or the first entry.
  EXPECT_EQ(decodeWithTable(table, 0x8000), std::make_pair(0u, 15u));
  EXPECT_EQ(decodeWithTable(table, 0xFFFF), std::make_pair(5u, 15u));

  // Lengths 16 and above count modulo 16.
  std::vector<uint8_t> high = {17, 18, 18}, low = {1, 2, 2};
  HuffTable other;
  table.build(high.data(), 3);
  other.build(low.data(), 3);
  for (uint32_t peek : {0x0000u, 0x8000u, 0xC000u, 0xFFFFu}) {
    EXPECT_EQ(decodeWithTable(table, peek), decodeWithTable(other, peek));
  }
  // 17 and 18 act as 1 and 2, giving codes 0, 10 and 11, so peek 0xC000 is symbol 2 after 2 bits.
  EXPECT_EQ(decodeWithTable(table, 0xC000), std::make_pair(2u, 2u));
}

TEST(HuffTable, RebuildWithFewerSymbolsForgetsTheOldOnes) {
  HuffTable table;
  std::vector<uint8_t> wide(299, 9);
  table.build(wide.data(), 299);
  std::vector<uint8_t> narrow = {1, 1};
  table.build(narrow.data(), 2);
  // The step of 0x101 samples the whole peek range; each result must be one of the two new
  // symbols.
  for (uint32_t peek = 0; peek < 0x10000; peek += 0x101) {
    EXPECT_LT(decodeWithTable(table, peek).first, 2u);
  }
}

}  // namespace
