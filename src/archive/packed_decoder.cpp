#include "archive/packed_decoder.h"

#include "platform/memory.h"
#include "unpack/unpack_io.h"

Status copyStored(UnpackIo& io, int64_t size) {
  // Large pieces: fewer calls per byte, still small enough to stay in the cache between read and write.
  constexpr int kBufferSize = 0x40000;
  unsigned char* buffer = static_cast<unsigned char*>(tryAllocate(kBufferSize));
  if (!buffer) return Status::Memory;
  for (;;) {
    int got = io.readPacked(buffer, kBufferSize);
    if (got <= 0) break;
    int64_t write = got < size ? got : size;
    if (write > 0) io.writeUnpacked(buffer, size_t(write));
    size -= write;
  }
  freeMemory(buffer);
  return Status::Ok;
}
