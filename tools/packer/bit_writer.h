#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Writes bit fields most significant bit first, the order in which the decoder reads them:
// the first bit written is bit 7 of the first byte.
class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32).
  void put(uint32_t value, unsigned count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
    accBits_ += count;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> accBits_));
    }
  }

  // Pads with zero bits up to the next byte boundary.
  void alignToByte() {
    if (accBits_ > 0) put(0, 8 - accBits_);
  }

  uint64_t bitCount() const { return uint64_t(bytes_.size()) * 8 + accBits_; }

  // Whole bytes written so far; the partial byte stays behind.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Hands out the whole bytes and keeps the partial byte for later writes.
  std::vector<uint8_t> takeBytes() {
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }

 private:
  uint64_t acc_ = 0;
  unsigned accBits_ = 0;  // pending bits in the low end of acc_, always < 8 between calls
  std::vector<uint8_t> bytes_;
};
