#include "archive/packed_decoder.h"

// Placeholder until the LZ decoder is available: compressed data produces no output, so the
// entry fails its CRC check and is not kept.
class PackedDecoder {};

PackedDecoder* newPackedDecoder(UnpackIo&) { return nullptr; }
void deletePackedDecoder(PackedDecoder*) {}
void decodePacked(PackedDecoder*, int, bool, int64_t) {}
