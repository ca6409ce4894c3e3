/*
 * Refills the LZ decoder's input buffer and decodes the variable-length numbers of filter records.
 * The refill keeps the buffer compacted and the border current, so that the decoder's main loop
 * only needs to compare `pos` against `readBorder`.
 */
#include "unpack/bit_reader.h"

#include "unpack/unpack_io.h"

bool refillBitReader(BitReader& reader, UnpackIo& io) {
  int32_t remaining = reader.readTop - reader.pos;
  if (remaining < 0) return false;
  if (reader.pos > kBitBufferSize / 2) {
    if (remaining > 0) std::memmove(reader.buf, reader.buf + reader.pos, size_t(remaining));
    reader.pos = 0;
    reader.readTop = remaining;
  }
  // The request is the free space rounded down to 16 bytes: with readTop 20001 the free 12767
  // bytes become a request for 12752.
  int32_t want = (kBitBufferSize - reader.readTop) & ~15;
  int got = 0;
  if (want > 0) {
    got = io.readPacked(reader.buf + reader.readTop, want);
    if (got > want) got = want;  // a misbehaving source never overruns the buffer
    if (got > 0) reader.readTop += got;
  }
  // The border is moved even when nothing was read, so near the end of the data the decoder keeps
  // refilling.
  reader.readBorder = reader.readTop - kReadBorderGap;
  return got >= 0;
}

uint32_t readNumber(BitReader& reader) {
  uint32_t d = reader.peek16();
  // The top two bits pick the form. 00 gives 4 bits (6 consumed). 01 gives 8 bits (10 consumed),
  // or 0xFFFFFF00 plus 8 bits when the next four bits are zero (14 consumed). 10 gives 16 bits and
  // 11 gives 32 bits. With d = 0x5400 the result is 0x50.
  switch (d & 0xC000) {
    case 0:
      reader.skip(6);
      return (d >> 10) & 0x0F;
    case 0x4000:
      if ((d & 0x3C00) == 0) {
        reader.skip(14);
        return 0xFFFFFF00u | ((d >> 2) & 0xFF);
      }
      reader.skip(10);
      return (d >> 6) & 0xFF;
    case 0x8000:
      reader.skip(2);
      return reader.getBits(16);
    default: {
      reader.skip(2);
      uint32_t high = reader.getBits(16);
      return (high << 16) | reader.getBits(16);
    }
  }
}
