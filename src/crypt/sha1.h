#pragma once
#include <cstddef>
#include <cstdint>

// SHA-1 with one twist the key derivation depends on: with handsOff false, full 64-byte blocks
// that sha1Update hashes straight from the caller's buffer are transformed where they lie, and
// afterwards hold the last 16 message-schedule words of that block (W[64..79], little-endian).
// Keys of version-29 archive entries come out right only with that behaviour. With handsOff
// true the caller's bytes are never changed.
struct Sha1Context {
  uint32_t state[5];
  uint32_t countLow;   // bits hashed so far, low half
  uint32_t countHigh;  // and high half
  uint8_t buffer[64];  // a partial block waiting for more bytes
};

void sha1Init(Sha1Context* context);
void sha1Update(Sha1Context* context, uint8_t* data, size_t length, bool handsOff);
// The digest is the five state words (not bytes). Wipes the context.
void sha1Final(Sha1Context* context, uint32_t digest[5], bool handsOff);
// One compression of a 64-byte block; with handsOff false the block ends up holding W[64..79].
void sha1Transform(uint32_t state[5], uint8_t block[64], bool handsOff);

// Compresses whole blocks without touching them, with the SHA instructions when the processor
// has them. For callers that stage their own message.
void sha1CompressBlocks(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
// Either compressor on its own (the fast one only where cpuHasShaInstructions() is true).
void sha1CompressBlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha1CompressBlocksSha(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
// The two forms of the transform that leaves W[64..79] in the block.
void sha1TransformInPlacePortable(uint32_t state[5], uint8_t block[64]);
void sha1TransformInPlaceSha(uint32_t state[5], uint8_t block[64]);
// The portable compression as a loop (what builds for size use); w holds the block's 16 words
// and ends holding W[64..79].
void sha1CompressCompact(uint32_t state[5], uint32_t w[16]);
