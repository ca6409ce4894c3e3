/*
 * Decodes a PPM block for tests: MemoryPpmSource feeds bytes from a vector to PpmModel, and
 * decodePpmBlock turns the decoded symbols into output bytes until an end code appears. startBlock
 * must succeed on the source first; after that, each decodeSymbol call yields a symbol or a
 * negative value on error, which ends decoding with endCode still -1. A symbol equal to escape is
 * followed by a code: 0 or 2 end the block, 3 carries a filter record, 4 copies a match from the
 * history and 5 repeats the last byte. Any other code stands for the escape byte itself as a
 * literal.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/ppm_model.h"

// Bytes from memory; 0 once they run out, as the LZ decoder's reader does.
class MemoryPpmSource : public PpmByteSource {
 public:
  explicit MemoryPpmSource(const std::vector<uint8_t>& data) : data_(data) {}
  // Past the end it returns 0 yet still advances pos_, so position() can exceed the data size and
  // over-reads become visible.
  uint8_t readByte() override { return pos_ < data_.size() ? data_[pos_++] : (pos_++, 0); }
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

 private:
  // Held by reference, so the vector must outlive the source.
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// What the LZ side does with a PPMd block: literals and escape codes into an output history.
struct PpmBlockResult {
  bool headerOk = false;
  int endCode = -1;  // 0 or 2 when the block ended with that escape, -1 on a decoding error
  // Each record keeps the raw symbols read after code 3: the flags byte, any length bytes, then
  // the payload.
  std::vector<std::vector<uint8_t>> filterRecords;
};

inline PpmBlockResult decodePpmBlock(PpmModel& model, MemoryPpmSource& source, int& escape,
                                     std::vector<uint8_t>& out) {
  PpmBlockResult r;
  r.headerOk = model.startBlock(source, escape);
  if (!r.headerOk) return r;
  for (;;) {
    int c = model.decodeSymbol();
    if (c < 0) return r;
    if (c != escape) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    int e = model.decodeSymbol();
    if (e < 0) return r;
    if (e == 0 || e == 2) {
      r.endCode = e;
      return r;
    }
    if (e == 3) {
      std::vector<uint8_t> rec;
      int f = model.decodeSymbol();
      if (f < 0) return r;
      rec.push_back(static_cast<uint8_t>(f));
      // The low three bits give a length of 1 to 8. A value of 7 means one more length byte b
      // follows, giving b + 7. A value of 8 means two bytes follow, high byte first; for example,
      // 1 and 4 give 260.
      int len = (f & 7) + 1;
      if (len == 7) {
        int b = model.decodeSymbol();
        if (b < 0) return r;
        rec.push_back(static_cast<uint8_t>(b));
        len = b + 7;
      } else if (len == 8) {
        int b1 = model.decodeSymbol(), b2 = model.decodeSymbol();
        if (b1 < 0 || b2 < 0) return r;
        rec.push_back(static_cast<uint8_t>(b1));
        rec.push_back(static_cast<uint8_t>(b2));
        len = b1 * 256 + b2;
      }
      for (int i = 0; i < len; i++) {
        int b = model.decodeSymbol();
        if (b < 0) return r;
        rec.push_back(static_cast<uint8_t>(b));
      }
      r.filterRecords.push_back(rec);
    } else if (e == 4) {
      int b[4];
      for (int& x : b)
        if ((x = model.decodeSymbol()) < 0) return r;
      // Three bytes, high byte first, plus 2 give the distance, and the fourth byte plus 32 gives
      // the length. For example, 0,0,1,5 copy 37 bytes from 3 back, one byte at a time, so the
      // copy may overlap what it writes.
      size_t distance = ((size_t(b[0]) << 16) | (size_t(b[1]) << 8) | size_t(b[2])) + 2;
      size_t length = size_t(b[3]) + 32;
      if (distance > out.size()) return r;
      for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    } else if (e == 5) {
      int b = model.decodeSymbol();
      if (b < 0 || out.empty()) return r;
      // Repeats the last output byte b + 4 times, so b = 0 still gives 4 copies.
      for (int i = 0; i < b + 4; i++) out.push_back(out.back());
    } else {
      out.push_back(static_cast<uint8_t>(escape));
    }
  }
}
