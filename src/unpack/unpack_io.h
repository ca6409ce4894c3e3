#pragma once
#include <cstddef>
#include <cstdint>

// The only thing the decoders know of the archive: a source of packed bytes and a sink for
// unpacked ones. The archive's packed data stream implements it; tests use memory buffers.
class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Up to `count` packed bytes into `buffer`: the number read, 0 at the end of the packed
  // data, -1 on an error. `count` is a multiple of 16 when called by the LZ decoder.
  virtual int readPacked(unsigned char* buffer, int count) = 0;
  // Passes `count` unpacked bytes on.
  virtual void writeUnpacked(const unsigned char* data, size_t count) = 0;
};
