#pragma once
#include <cstdint>

class UnpackIo;
class PackedDecoder;

// The archive's use of the LZ decoder, kept in one place.
PackedDecoder* newPackedDecoder(UnpackIo& io);
void deletePackedDecoder(PackedDecoder* decoder);
// Decodes one file's packed data of `destSize` unpacked bytes through the decoder's io.
void decodePacked(PackedDecoder* decoder, int unpackVersion, bool solid, int64_t destSize);
// Copies stored data: reads until the packed data ends, writes at most `size` bytes.
void copyStored(UnpackIo& io, int64_t size);
