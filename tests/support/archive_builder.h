#pragma once
#include <cstdint>
#include <string>

// Writes archive blocks byte by byte for tests, independently of the module's reader.

uint32_t testCrc32(const std::string& data);
std::string le16(uint32_t v);
std::string le32(uint32_t v);

extern const std::string kArchiveMarker;  // "Kiv!" 0x1A 0x07 0x00

// Completes a block header: fills in the size at offset 5 and the check value at offset 0
// (covering bytes 2 .. checkEnd, the whole header when checkEnd is 0); a broken check adds 1.
std::string sealHeader(std::string header, bool brokenCheck = false, size_t checkEnd = 0);

std::string mainHeaderBlock(uint16_t flags = 0, bool brokenCheck = false, int encryptVersion = -1);
std::string endBlock(uint16_t flags = 0);
// A block of another type; with dataSize >= 0 it has flag 0x8000 and that many data bytes follow.
std::string unknownBlock(uint8_t type, int64_t dataSize);

struct TestEntry {
  uint8_t type = 0x74;  // 0x7A for a service sub-block
  uint16_t flags = 0;
  std::string name;        // the stored name bytes
  std::string packed;      // the packed data that follows the header
  int64_t unpackedSize = -1;  // -1: packed.size()
  int64_t crc = -1;            // -1: CRC32 of packed (stored data)
  uint8_t hostOs = 2;
  uint32_t dosTime = (uint32_t(2020 - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 5u;  // 2020-06-15 12:30:10
  uint8_t unpackVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  uint32_t packedHigh = 0, unpackedHigh = 0;  // written with flag 0x0100
  std::string subData;   // sub-block data inside the header
  std::string salt;      // 8 bytes with flag 0x0400
  std::string extTimes;  // written with flag 0x1000
  bool brokenCheck = false;
  int64_t packedSizeField = -1;  // -1: packed.size()
};
// The header followed by the packed data.
std::string entryBlock(const TestEntry& e);
std::string fileEntry(const std::string& name, const std::string& data, uint16_t flags = 0);
std::string folderEntry(const std::string& name);
// A "CMT" sub-block holding stored text (flag 0x01 in the attributes: UTF-16).
std::string commentBlock(const std::string& text, bool utf16 = false);

// Marker, main header, the blocks, end block.
std::string simpleArchive(const std::string& blocks, uint16_t mainFlags = 0);
