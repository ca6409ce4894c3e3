#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"

constexpr uint32_t kHuffMaxSymbols = 299;
constexpr uint32_t kHuffFastBits = 10;

// A canonical Huffman decoding table built from code lengths (taken modulo 16).
//
// Incomplete and over-subscribed length sets are accepted: limits are clamped to 0xFFFF and an
// index past the symbols decodes as the first entry, so decoding never leaves the table.
// `fast` resolves every code of up to kHuffFastBits bits with one lookup: limits of lengths up to
// 10 are multiples of 64, so the top 10 bits of the peeked value decide the length and the index
// for all of them. An entry of 0 sends longer codes to the limit search.
struct HuffTable {
  uint32_t limit[16] = {};
  uint32_t base[16] = {};
  uint32_t count = 0;
  uint16_t symbols[kHuffMaxSymbols] = {};
  uint16_t fast[1u << kHuffFastBits] = {};  // (length << 12) | symbol

  void build(const uint8_t* lengths, uint32_t symbolCount);

  uint32_t decode(BitReader& in) const {
    uint32_t entry = entryFor(in.peek16());
    in.skip(entry >> 12);
    return entry & 0x0FFF;
  }

  // (length << 12) | symbol of the code at the top of the 16 peeked bits `peeked`.
  uint32_t entryFor(uint32_t peeked) const {
    uint32_t entry = fast[peeked >> (16 - kHuffFastBits)];
    return entry != 0 ? entry : longEntryFor(peeked);
  }
  // The same for a code longer than the fast width, whose fast entry is 0: for readers that
  // looked up the fast entry themselves.
  uint32_t longEntryFor(uint32_t peeked) const {
    return decodeLong(peeked & 0xFFFE);  // the lowest bit never takes part
  }

 private:
  // (length << 12) | symbol for a code longer than the fast width. Leaves the reader alone, so
  // that callers can keep theirs in registers.
  uint32_t decodeLong(uint32_t v) const;
  uint32_t symbolAt(uint32_t length, uint32_t v) const {
    uint32_t index = base[length] + ((v - limit[length - 1]) >> (16 - length));
    if (index >= count) index = 0;
    return symbols[index];
  }
};
