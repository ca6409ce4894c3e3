#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/growable_array.h"
#include "platform/wide.h"

class ArchiveFile;
class AesDecryptor;

// The bytes of one block header and a little-endian reader over them. Reads past the bytes
// taken in give zeros, so a header too short for its fields never reads foreign memory.
class HeaderBuffer {
 public:
  HeaderBuffer(ArchiveFile& source, AesDecryptor* cipher) : source_(source), cipher_(cipher) {}

  // Takes in n more header bytes from the file (decrypting them when a cipher is attached).
  void read(size_t n);
  uint8_t getByte();
  uint16_t getWord();
  uint32_t getDword();
  void getBytes(void* dest, size_t n);
  // CRC32 register over bytes 2 .. readPos (processedOnly) or 2 .. dataSize.
  uint32_t checkValue(bool processedOnly) const;
  // Bytes decrypted beyond dataSize (only with a cipher).
  size_t paddedSize() const { return bytes_.size() - dataSize; }

  size_t dataSize = 0;
  size_t readPos = 0;

 private:
  ArchiveFile& source_;
  AesDecryptor* cipher_;
  GrowableArray<uint8_t> bytes_;
};

// Decoder of the compact Unicode name form: the 8-bit name, a zero, then the encoded part.
class NameDecoder {
 public:
  // Decodes into out (outSize units, always terminated). Decoding stops when an encoded
  // step would need bytes past encodedSize. plainName must hold at least outSize bytes.
  void decodeName(const uint8_t* plainName, const uint8_t* encoded, size_t encodedSize, WideChar* out,
                  size_t outSize);

 private:
  uint8_t flagByte_ = 0;
  int flagBits_ = 0;
};
