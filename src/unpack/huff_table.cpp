#include "unpack/huff_table.h"

#include <cstring>

void HuffTable::build(const uint8_t* lengths, uint32_t symbolCount) {
  if (symbolCount > kHuffMaxSymbols) symbolCount = kHuffMaxSymbols;
  uint32_t histogram[16] = {};
  std::memset(symbols, 0, sizeof(symbols[0]) * symbolCount);
  for (uint32_t i = 0; i < symbolCount; i++) histogram[lengths[i] & 0x0F]++;
  histogram[0] = 0;

  uint32_t next[16];
  uint32_t n = 0;
  limit[0] = base[0] = 0;
  next[0] = 0;
  for (uint32_t length = 1; length < 16; length++) {
    n = 2 * (n + histogram[length]);
    uint32_t value = n << (15 - length);
    limit[length] = value > 0xFFFF ? 0xFFFF : value;
    base[length] = base[length - 1] + histogram[length - 1];
    next[length] = base[length];
  }
  for (uint32_t i = 0; i < symbolCount; i++) {
    uint32_t length = lengths[i] & 0x0F;
    if (length != 0) symbols[next[length]++] = uint16_t(i);
  }
  count = symbolCount;

  // One entry per 64-value block of peeked values; blocks whose codes are longer than the fast
  // width stay 0. The search starts from the length of the previous block (limits only grow).
  // A code of length L decodes from its top L bits alone (the limits of lengths up to L are
  // multiples of 2^(16 - L), or 0xFFFF, which no block start reaches), so one decode fills the
  // run of 2^(kHuffFastBits - L) blocks that share those bits.
  uint32_t length = 1;
  for (uint32_t block = 0; block < (1u << kHuffFastBits);) {
    uint32_t v = block << (16 - kHuffFastBits);
    while (length <= kHuffFastBits && v >= limit[length]) length++;
    if (length > kHuffFastBits) {
      std::memset(fast + block, 0, sizeof(fast[0]) * ((1u << kHuffFastBits) - block));
      break;
    }
    uint16_t entry = uint16_t((length << 12) | symbolAt(length, v));
    uint32_t runEnd = (block | ((1u << (kHuffFastBits - length)) - 1)) + 1;
    for (; block < runEnd; block++) fast[block] = entry;
  }
}

uint32_t HuffTable::decodeLong(uint32_t v) const {
  uint32_t length = kHuffFastBits + 1;
  while (length < 15 && v >= limit[length]) length++;
  return (length << 12) | symbolAt(length, v);
}
