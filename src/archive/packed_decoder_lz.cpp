#include "archive/packed_decoder.h"

#include <new>

#include "platform/memory.h"
#include "unpack/lz_decoder.h"

// The archive's decoder: one LzDecoder bound to a stream.
class PackedDecoder {
 public:
  LzDecoder lz;
};

PackedDecoder* newPackedDecoder(UnpackIo& io) {
  PackedDecoder* decoder = new (allocOrDie(sizeof(PackedDecoder))) PackedDecoder;
  decoder->lz.create(io);
  return decoder;
}

void deletePackedDecoder(PackedDecoder* decoder) {
  if (!decoder) return;
  decoder->lz.destroy();
  decoder->~PackedDecoder();
  freeMemory(decoder);
}

void decodePacked(PackedDecoder* decoder, int unpackVersion, bool solid, int64_t destSize) {
  decoder->lz.setDestSize(uint64_t(destSize));
  decoder->lz.decodeFile(unpackVersion, solid);
}
