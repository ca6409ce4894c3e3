/*
 * Little-endian helpers that read or overwrite 16- and 32-bit fields at an offset, append them,
 * and round sizes up to an alignment. None of them check bounds, so callers must.
 */
#pragma once
// Little-endian fields of Windows images and their resources, read and written in byte vectors.
// Callers check the bounds first.
#include <cstddef>
#include <cstdint>
#include <vector>

inline uint16_t peGet16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t peGet32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void pePut16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void pePut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void peAppend16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void peAppend32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
// Rounds v up to a multiple of a, which must be non-zero; for example, peAlignUp(0x1234, 0x200) is
// 0x1400.
inline uint32_t peAlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
// The same rounding applied to the vector's size, padding with zero bytes.
inline void pePadTo(std::vector<uint8_t>& b, size_t alignment) { b.resize((b.size() + alignment - 1) / alignment * alignment, 0); }
