/*
 * Walks a PE header to find the certificate table. The offset at 0x3C leads to the PE signature,
 * and the optional header's magic chooses the 32- or 64-bit layout. The fifth data directory then
 * gives the table's offset. Any failed check gives -1.
 */
#include "archive/signed_image.h"

namespace {
uint32_t readLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}
}  // namespace

int64_t certificateTableStart(const uint8_t* head, int size) {
  if (size < 0x40 || head[0] != 'M' || head[1] != 'Z') return -1;
  uint32_t pe = readLe(head + 0x3C, 4);
  // Requiring at least 0x40 bytes keeps size - 26 from wrapping. The signature, the 20-byte file
  // header and the 2-byte magic must all lie within size.
  if (pe > uint32_t(size) - 24 - 2 || readLe(head + pe, 4) != 0x00004550) return -1;  // "PE\0\0"
  uint32_t optional = pe + 24;
  uint32_t magic = readLe(head + optional, 2);
  uint32_t directories = magic == 0x20B ? optional + 112 : magic == 0x10B ? optional + 96 : 0;
  // The security entry is the fifth of the data directories, after their count.
  if (!directories || directories + 5 * 8 > uint32_t(size) || readLe(head + directories - 4, 4) < 5) return -1;
  uint32_t offset = readLe(head + directories + 4 * 8, 4);
  uint32_t length = readLe(head + directories + 4 * 8 + 4, 4);
  return offset && length ? int64_t(offset) : -1;
}
