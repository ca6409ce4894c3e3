#pragma once
#include <cstddef>
#include <cstdint>

#include "unpack/unpack_io.h"

// The decoder's output side: counts every byte produced for the current file and passes on at
// most `destSize` of them, so damaged data can never make a file longer than its header says.
struct LzOutput {
  UnpackIo* io = nullptr;
  uint64_t writtenSize = 0;
  uint64_t destSize = 0;

  void write(const uint8_t* data, size_t count) {
    if (count == 0) return;
    if (writtenSize < destSize) {
      uint64_t room = destSize - writtenSize;
      io->writeUnpacked(data, count < room ? count : size_t(room));
    }
    writtenSize += count;
  }
};
