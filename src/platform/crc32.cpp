/*
 * Updates a reflected CRC-32 register: buffers of 64 bytes or more use carry-less multiplication
 * when crcClmulAvailable allows it, and everything else uses slicing-by-8 tables built on first
 * use.
 */
#include "platform/crc32.h"

#include "platform/crc32_clmul.h"

namespace {
// Slicing-by-8 tables; table[0] is the classic byte table.
uint32_t crcTable[8][256];
bool crcTableReady = false;
}

void initCrcTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTable[0][i] = c;
  }
  // Table t gives a byte's effect after t further zero bytes, each entry derived from the same
  // entry of table t-1 shifted on by one byte.
  for (uint32_t i = 0; i < 256; i++)
    for (int t = 1; t < 8; t++) crcTable[t][i] = (crcTable[t - 1][i] >> 8) ^ crcTable[0][crcTable[t - 1][i] & 0xFF];
  crcTableReady = true;
}

uint32_t crc32UpdateTable(uint32_t reg, const void* data, size_t size) {
  if (!crcTableReady) initCrcTable();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (size >= 8) {
    // Only the first four bytes meet the register; the eight lookups together then advance it by
    // eight bytes at once.
    uint32_t lo = reg ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    reg = crcTable[7][lo & 0xFF] ^ crcTable[6][(lo >> 8) & 0xFF] ^ crcTable[5][(lo >> 16) & 0xFF] ^
          crcTable[4][lo >> 24] ^ crcTable[3][p[4]] ^ crcTable[2][p[5]] ^ crcTable[1][p[6]] ^ crcTable[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size--) reg = crcTable[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t crc32Update(uint32_t reg, const void* data, size_t size) {
  if (size >= 64 && crcClmulAvailable()) return crc32Clmul(reg, static_cast<const unsigned char*>(data), size);
  return crc32UpdateTable(reg, data, size);
}
