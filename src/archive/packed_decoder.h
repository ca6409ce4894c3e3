#pragma once
#include <cstdint>

#include "platform/status.h"

class UnpackIo;
class PackedDecoder;

// The archive's use of the LZ decoder, kept in one place.
// Null when there is no memory for the decoder.
PackedDecoder* newPackedDecoder(UnpackIo& io);
void deletePackedDecoder(PackedDecoder* decoder);
// Decodes one file's packed data of `destSize` unpacked bytes through the decoder's io. Damaged
// data is not a failure here (the CRC check tells); Status::Memory when memory ran out.
Status decodePacked(PackedDecoder* decoder, int unpackVersion, bool solid, int64_t destSize);
// Copies stored data: reads until the packed data ends, writes at most `size` bytes.
Status copyStored(UnpackIo& io, int64_t size);
