// Feeds arbitrary packed data to the method-29 decoder as a run of files, some of them solid,
// each with its own unpacked size. Traps when a file gets more bytes than its size.
//
// Input: byte 0 = number of files - 1 (low 2 bits) and the read size of the source (rest);
// per file a 5-byte header (flags: bit 0 solid, bit 1 version 36, bits 2-3 = 3 an unhandled
// version; 2 bytes unpacked size in units of 1 << (flags >> 4); 2 bytes packed length), then the
// packed bytes. The last file takes whatever is left.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "unpack/lz_decoder.h"

namespace {

class FuzzIo : public UnpackIo {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  int readSize = 0;
  uint64_t written = 0;

  int readPacked(unsigned char* buffer, int count) override {
    if (count <= 0) __builtin_trap();
    size_t n = size - pos;
    if (n > size_t(count)) n = size_t(count);
    if (readSize > 0 && n > size_t(readSize)) n = size_t(readSize);
    std::memcpy(buffer, data + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const unsigned char* bytes, size_t count) override {
    // Touch the bytes so that reads outside the window show up under the sanitizers.
    volatile unsigned char sink = 0;
    for (size_t i = 0; i < count; i += 4096) sink = sink + bytes[i];
    if (count) sink = sink + bytes[count - 1];
    written += count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int files = 1 + (data[0] & 3);
  FuzzIo io;
  io.readSize = (data[0] >> 2) == 0 ? 0 : (data[0] >> 2) * 61;
  size_t p = 1;
  static LzDecoder decoder;
  decoder.create(io);
  for (int f = 0; f < files && p + 5 <= size; f++) {
    uint8_t flags = data[p];
    uint64_t destSize = uint64_t(data[p + 1] | data[p + 2] << 8) << (flags >> 4);
    size_t length = size_t(data[p + 3] | data[p + 4] << 8);
    p += 5;
    if (f == files - 1 || length > size - p) length = size - p;
    int version = (flags & 0x0C) == 0x0C ? 20 : (flags & 2) ? 36 : 29;
    io.data = data + p;
    io.size = length;
    io.pos = 0;
    io.written = 0;
    decoder.setDestSize(destSize);
    decoder.decodeFile(version, (flags & 1) != 0);
    if (io.written > destSize) __builtin_trap();
    if (version == 20 && (io.pos != 0 || io.written != 0)) __builtin_trap();
    p += length;
  }
  decoder.destroy();
  return 0;
}
