/*
 * Collects block header bytes from the archive file and reads little-endian fields from them,
 * giving zeros past the data. With a cipher, bytes are read and decrypted in whole 16-byte blocks.
 * It also checksums the header and expands the compact Unicode form of names.
 */
#include "archive/header_buffer.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/stream_cipher.h"
#include "platform/crc32.h"

void HeaderBuffer::read(size_t n) {
  if (!cipher_) {
    size_t at = bytes_.size();
    if (!bytes_.add(n)) {
      source_.stopForMemory();
      return;
    }
    int got = source_.readData(bytes_.data() + at, int(n));
    // A failed read counts as nothing read; dataSize then stays short, which readHeader takes as a
    // cut header.
    if (got < 0) got = 0;
    bytes_.resize(at + size_t(got));
    dataSize += size_t(got);
    return;
  }
  // Bytes decrypted earlier beyond dataSize are used first: read(7) fetches 16, and a following
  // read(6) finds 9 ready and reads nothing.
  size_t ready = bytes_.size() - dataSize;
  if (n <= ready) {
    dataSize += n;
    return;
  }
  // With 3 bytes ready, read(20) fetches (17 + 15) & ~15 = 32 bytes.
  size_t missing = (n - ready + 15) & ~size_t(15);
  size_t at = bytes_.size();
  if (!bytes_.add(missing)) {
    source_.stopForMemory();
    return;
  }
  int got = source_.readData(bytes_.data() + at, int(missing));
  if (got <= 0) {
    bytes_.resize(at);
    return;
  }
  // A short read leaves a partial block; decrypt only whole blocks and drop the rest.
  size_t whole = size_t(got) & ~size_t(15);
  bytes_.resize(at + whole);
  decryptStream(cipher_, bytes_.data() + at, whole);
  dataSize += n;
  // After a short read, dataSize never counts bytes that were not decrypted.
  if (dataSize > bytes_.size()) dataSize = bytes_.size();
}

uint8_t HeaderBuffer::getByte() {
  // readPos advances even past the data, so later fields keep their offsets and read as zero.
  uint8_t b = readPos < dataSize ? bytes_[readPos] : 0;
  readPos++;
  return b;
}

uint16_t HeaderBuffer::getWord() {
  uint16_t lo = getByte();
  return uint16_t(lo | (getByte() << 8));
}

uint32_t HeaderBuffer::getDword() {
  uint32_t lo = getWord();
  return lo | (uint32_t(getWord()) << 16);
}

void HeaderBuffer::getBytes(void* dest, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  size_t held = readPos < dataSize ? dataSize - readPos : 0;
  size_t take = n < held ? n : held;
  if (take) std::memcpy(d, bytes_.data() + readPos, take);
  if (n > take) std::memset(d + take, 0, n - take);
  readPos += n;
}

uint32_t HeaderBuffer::checkValue(bool processedOnly) const {
  // The checksum starts at byte 2, leaving out the stored check value; processedOnly limits it to
  // the bytes taken so far.
  if (dataSize <= 2) return kCrcInit;
  size_t end = processedOnly ? readPos : dataSize;
  if (end > dataSize) end = dataSize;
  if (end <= 2) return kCrcInit;
  return crc32Update(kCrcInit, bytes_.data() + 2, end - 2);
}

void NameDecoder::decodeName(const uint8_t* plainName, const uint8_t* encoded, size_t encodedSize, WideChar* out,
                             size_t outSize) {
  if (outSize == 0) return;
  size_t pos = 0;
  if (encodedSize == 0) {
    out[0] = 0;
    return;
  }
  // The first byte is the high byte for the whole name. Each flag byte then gives four 2-bit
  // codes: a low byte alone, a low byte with the high byte, a full 16-bit unit, or a run of 2 or
  // more units copied from the plain name, with a correction added to them when bit 7 is set.
  unsigned highByte = encoded[0];
  size_t in = 1;
  while (in < encodedSize && pos < outSize) {
    if (flagBits_ == 0) {
      flagByte_ = encoded[in++];
      flagBits_ = 8;
      if (in >= encodedSize) break;
    }
    switch (flagByte_ >> 6) {
      case 0:
        out[pos++] = WideChar(encoded[in++]);
        break;
      case 1:
        out[pos++] = WideChar(encoded[in++] + highByte * 256);
        break;
      case 2:
        if (in + 1 >= encodedSize) goto done;
        out[pos++] = WideChar(encoded[in] + encoded[in + 1] * 256);
        in += 2;
        break;
      default: {
        unsigned n = encoded[in++];
        if (n & 0x80) {
          if (in >= encodedSize) goto done;
          unsigned correction = encoded[in++];
          for (unsigned k = (n & 0x7F) + 2; k > 0 && pos < outSize; k--, pos++)
            out[pos] = WideChar(((plainName[pos] + correction) & 0xFF) + highByte * 256);
        } else {
          for (unsigned k = n + 2; k > 0 && pos < outSize; k--, pos++) out[pos] = WideChar(plainName[pos]);
        }
        break;
      }
    }
    flagByte_ = uint8_t(flagByte_ << 2);
    flagBits_ -= 2;
  }
done:
  // When the output is full, the last unit is overwritten by the terminator.
  out[pos < outSize ? pos : outSize - 1] = 0;
}
