/*
 * Builds one block header as a little-endian byte string: the constructor reserves the check and
 * size fields, callers append their fields, and finish() fills in both reserved fields last.
 */
#include "header_builder.h"

#include "pack_error.h"
#include "platform/crc32.h"

HeaderBuilder::HeaderBuilder(uint8_t type, uint16_t flags) {
  put16(0);
  put8(type);
  put16(flags);
  put16(0);
}

void HeaderBuilder::put16(uint16_t v) {
  bytes_ += char(v & 0xFF);
  bytes_ += char(v >> 8);
}

void HeaderBuilder::put32(uint32_t v) {
  put16(uint16_t(v));
  put16(uint16_t(v >> 16));
}

void HeaderBuilder::setFlags(uint16_t flags) {
  bytes_[3] = char(flags & 0xFF);
  bytes_[4] = char(flags >> 8);
}

std::string HeaderBuilder::finish() {
  if (bytes_.size() > 0xFFFF) throw PackError("a block header would exceed 65535 bytes");
  bytes_[5] = char(bytes_.size() & 0xFF);
  bytes_[6] = char(bytes_.size() >> 8);
  // The size must already be written here, since offsets 5-6 lie inside the checked range that
  // starts at offset 2.
  uint32_t check = crc32Of(bytes_.data() + 2, bytes_.size() - 2) & 0xFFFF;
  bytes_[0] = char(check & 0xFF);
  bytes_[1] = char(check >> 8);
  return bytes_;
}
