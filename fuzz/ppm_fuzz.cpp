// PPMd blocks from arbitrary bytes: headers, symbols, escapes to LZ and continued blocks.
#include <cstddef>
#include <cstdint>

#include "unpack/ppm_model.h"

namespace {

class FuzzBytes : public PpmByteSource {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t readByte() override {
    if (pos_ >= size_) {
      // The decoder may read a few bytes ahead of the last symbol; far past the end, stop.
      if (++overrun_ > 64) exhausted = true;
      return 0;
    }
    uint8_t b = data_[pos_++];
    // Keep model memory small (1 to 4 MiB) so inputs reach the memory limit and stay quick.
    if (pos_ == memoryByte_) b &= 3;
    return b;
  }
  void expectMemoryByte() { memoryByte_ = pos_ + 2; }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0, memoryByte_ = 0, overrun_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes src(data, size);
  PpmModel model;
  int escape = 2;
  // A well-predicted stream yields many symbols per byte; a bound keeps each input quick.
  size_t symbols = 0, limit = 2 * size + 512;
  // Symbols come in runs (into a small ring, up to the escape byte) and one by one after it.
  uint8_t ring[256];
  uint32_t pos = 0;
  for (int block = 0; block < 8 && !src.exhausted && symbols < limit; block++) {
    src.expectMemoryByte();
    if (!model.startBlock(src, escape)) continue;
    while (symbols < limit && !src.exhausted) {
      uint32_t room = 1 + uint32_t(symbols % 97), written = 0;
      if (room > 256 - pos) room = 256 - pos;
      int c = model.decodeRun(ring + pos, room, escape, written);
      pos = (pos + written) & 255;
      symbols += written + 1;
      if (c == PpmModel::kRunFull) continue;
      if (c < 0) break;
      int e = model.decodeSymbol();
      if (e < 0 || e == 0 || e == 2) break;
    }
  }
  model.release();
  return 0;
}
