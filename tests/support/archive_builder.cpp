/*
 * Builds archive bytes for tests. Each block starts as a header string whose first seven bytes
 * come from common: two check bytes, the type, two flag bytes and two size bytes. The block's own
 * fields are appended, and sealHeader then writes the size and a 16-bit check taken from the low
 * half of testCrc32. entryBlock works out any size or CRC left unset from the packed data.
 * simpleArchive wraps the caller's blocks between the marker, a main header and an end block.
 */
#include "archive_builder.h"

const std::string kArchiveMarker = std::string("Kiv!\x1A\x07", 6) + std::string(1, '\0');

uint32_t testCrc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    // Reflected CRC-32 with polynomial 0xEDB88320, one bit at a time. 0u - (c & 1) is all ones
    // only when the low bit is set, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string sealHeader(std::string h, bool brokenCheck, size_t checkEnd) {
  size_t size = h.size();
  // The size is written little-endian into bytes 5 and 6 before the check is computed, so the
  // check covers it.
  h[5] = char(size & 0xFF);
  h[6] = char(size >> 8);
  size_t end = checkEnd ? checkEnd : size;
  // The check skips its own two bytes. For example, a 7-byte end block with checkEnd 0 hashes
  // bytes 2 to 6 and keeps the low 16 bits of the CRC.
  uint32_t check = testCrc32(h.substr(2, end - 2)) & 0xFFFF;
  // Adding 1 modulo 65536 always makes the stored check differ from the right one, even when the
  // right one is 0xFFFF.
  if (brokenCheck) check = (check + 1) & 0xFFFF;
  h[0] = char(check & 0xFF);
  h[1] = char(check >> 8);
  return h;
}

static std::string common(uint8_t type, uint16_t flags) {
  return std::string(2, '\0') + char(type) + le16(flags) + std::string(2, '\0');
}

std::string mainHeaderBlock(uint16_t flags, bool brokenCheck, int encryptVersion) {
  // An encryptVersion of 0 or more sets flag 0x0200 and appends one version byte after the 13-byte
  // header (7 common, 2 and 4 reserved). With -1 the header stays at 13 bytes.
  std::string h = common(0x73, uint16_t(flags | (encryptVersion >= 0 ? 0x0200 : 0))) + le16(0) + le32(0);
  if (encryptVersion >= 0) h += char(encryptVersion);
  return sealHeader(h, brokenCheck);
}

std::string endBlock(uint16_t flags) { return sealHeader(common(0x7B, flags)); }

std::string unknownBlock(uint8_t type, int64_t dataSize) {
  // With a negative dataSize both the flag and the size field are left out and no data follows.
  // With zero the flag and the field are written but no bytes are appended.
  std::string h = common(type, dataSize >= 0 ? 0x8000 : 0);
  if (dataSize >= 0) h += le32(uint32_t(dataSize));
  return sealHeader(h) + std::string(size_t(dataSize > 0 ? dataSize : 0), 'd');
}

std::string entryBlock(const TestEntry& e) {
  uint16_t flags = e.flags;
  if (!e.salt.empty()) flags |= 0x0400;
  if (!e.extTimes.empty()) flags |= 0x1000;
  // Negative override fields fall back to values taken from packed, so a test can store sizes or a
  // CRC that disagree with the data.
  uint64_t packedSize = e.packedSizeField >= 0 ? uint64_t(e.packedSizeField) : e.packed.size();
  uint64_t unpacked = e.unpackedSize >= 0 ? uint64_t(e.unpackedSize) : e.packed.size();
  uint32_t crc = e.crc >= 0 ? uint32_t(e.crc) : testCrc32(e.packed);
  std::string h = common(e.type, flags);
  h += le32(uint32_t(packedSize)) + le32(uint32_t(unpacked));
  h += char(e.hostOs) + le32(crc) + le32(e.dosTime) + char(e.unpackVersion) + char(e.method);
  h += le16(uint32_t(e.name.size())) + le32(e.attributes);
  // The high size words are written only when the caller sets 0x0100 in e.flags. The salt and
  // extTimes flags were set above from the fields themselves.
  if (flags & 0x0100) h += le32(e.packedHigh) + le32(e.unpackedHigh);
  h += e.name + e.subData + e.salt + e.extTimes;
  return sealHeader(h, e.brokenCheck) + e.packed;
}

std::string fileEntry(const std::string& name, const std::string& data, uint16_t flags) {
  TestEntry e;
  e.name = name;
  e.packed = data;
  e.flags = flags;
  return entryBlock(e);
}

std::string folderEntry(const std::string& name) {
  TestEntry e;
  e.name = name;
  e.flags = 0x00E0;
  e.attributes = 0x10;
  return entryBlock(e);
}

std::string commentBlock(const std::string& text, bool utf16) {
  TestEntry e;
  e.type = 0x7A;
  e.name = "CMT";
  e.packed = text;
  e.attributes = utf16 ? 1 : 0;
  return entryBlock(e);
}

std::string simpleArchive(const std::string& blocks, uint16_t mainFlags) {
  return kArchiveMarker + mainHeaderBlock(mainFlags) + blocks + endBlock();
}
