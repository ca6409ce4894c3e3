/*
 * Wraps one LzDecoder in an opaque object so that archive code drives it through three functions.
 * newPackedDecoder builds it in memory from tryAllocate, and deletePackedDecoder destroys it
 * before freeing that memory. decodePacked runs one file through it.
 */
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
  void* place = tryAllocate(sizeof(PackedDecoder));
  if (!place) return nullptr;
  PackedDecoder* decoder = new (place) PackedDecoder;
  // A decoder whose create failed still goes through the full delete path, including lz.destroy.
  if (!decoder->lz.create(io)) {
    deletePackedDecoder(decoder);
    return nullptr;
  }
  return decoder;
}

void deletePackedDecoder(PackedDecoder* decoder) {
  if (!decoder) return;
  decoder->lz.destroy();
  decoder->~PackedDecoder();
  freeMemory(decoder);
}

Status decodePacked(PackedDecoder* decoder, int unpackVersion, bool solid, int64_t destSize) {
  if (!decoder) return Status::Memory;
  decoder->lz.setDestSize(uint64_t(destSize));
  decoder->lz.decodeFile(unpackVersion, solid);
  return decoder->lz.outOfMemory() ? Status::Memory : Status::Ok;
}
