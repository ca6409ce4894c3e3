#pragma once
#include <cstddef>
#include <cstdint>

// Reflected CRC-32 (polynomial 0xEDB88320). A running register starts at 0xFFFFFFFF;
// the CRC of the data is the complement of the final register.
constexpr uint32_t kCrcInit = 0xFFFFFFFFu;

void initCrcTable();
uint32_t crc32Update(uint32_t reg, const void* data, size_t size);

// The complemented CRC of one whole buffer.
inline uint32_t crc32Of(const void* data, size_t size) { return ~crc32Update(kCrcInit, data, size); }
