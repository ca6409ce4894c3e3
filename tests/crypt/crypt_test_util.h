/*
 * Hex conversion and seeded random bytes for the crypto tests; the same seed always gives the same
 * bytes.
 */
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  /* Two digits make one byte; a trailing odd digit is ignored. */
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> out(size);
  /* Keeps the low 8 bits of each generator output. */
  for (auto& b : out) b = uint8_t(generator());
  return out;
}
