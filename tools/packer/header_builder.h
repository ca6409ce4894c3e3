#pragma once
#include <cstdint>
#include <string>

// Little-endian serialisation of one block header. finish() fills in the header size and the check
// value (low 16 bits of the complemented CRC32 of the bytes from offset 2 on).
class HeaderBuilder {
 public:
  HeaderBuilder(uint8_t type, uint16_t flags);
  void put8(uint8_t v) { bytes_ += char(v); }
  void put16(uint16_t v);
  void put32(uint32_t v);
  void putBytes(const std::string& b) { bytes_ += b; }
  void setFlags(uint16_t flags);
  std::string finish();

 private:
  std::string bytes_;
};
