/*
 * Carries packed bytes from the archive to the decoders and decoded bytes back out. readPacked
 * draws from the source volume, switches to the next volume when the current piece ends, and
 * decrypts what it hands out. writeUnpacked sends decoded bytes to a memory buffer or a disk file
 * and keeps the unpacked CRC and byte count. resetStream comes first for each entry, then setFiles
 * and setPackedSize, and optionally setDecryption or setUnpackToMemory. Once `stop` leaves Ok,
 * every readPacked returns -1, which ends the decoding.
 */
#include "archive/packed_data_stream.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/volume.h"
#include "archive/stream_cipher.h"
#include "platform/crc32.h"

PackedDataStream::PackedDataStream() {
  // The cipher is made once per stream and survives resetStream; a null cipher is reported later
  // by setDecryption as Status::Memory.
  decryptor = newStreamCipher();
  resetStream();
}

PackedDataStream::~PackedDataStream() { deleteStreamCipher(decryptor); }

// report and decryptor are left untouched; every other field, including both CRC registers, goes
// back to its start value.
void PackedDataStream::resetStream() {
  toMemory = false;
  memoryLeft = 0;
  memoryPos = nullptr;
  packedLeft = 0;
  showProgress = true;
  testMode = skipCrc = continuesInNextVolume = nextVolumeMissing = false;
  source = nullptr;
  destination = nullptr;
  subBlock = nullptr;
  decryptVersion = 0;
  keyMissing = false;
  archiveSize = packedRead = unpackedWritten = 0;
  unpackedCrc = packedCrc = kCrcInit;
  stop = Status::Ok;
}

void PackedDataStream::setFiles(ArchiveFile* sourceFile, DiskFile* destinationFile) {
  if (sourceFile) source = sourceFile;
  if (destinationFile) destination = destinationFile;
}

void PackedDataStream::setDecryption(int version, const char* password, const uint8_t* saltBytes, bool encrypt,
                                     bool handsOff) {
  // The stream only decrypts, so an encrypting request leaves the previous key state as it was.
  if (encrypt) return;
  decryptVersion = (password && password[0]) ? uint32_t(version) : 0;
  keyMissing = false;
  // Without a key the data would pass through the cipher in whatever state it holds; hand out
  // nothing instead, so the entry fails its CRC check.
  if (decryptVersion && !decryptor) {
    keyMissing = true;
    stop = Status::Memory;
  } else if (decryptVersion) {
    // A key that setStreamKeys refuses sets keyMissing, and readPacked then returns -1 before
    // reading anything.
    keyMissing = !setStreamKeys(decryptor, version, password, saltBytes, handsOff);
  }
}

void PackedDataStream::setUnpackToMemory(uint8_t* address, uint32_t size) {
  toMemory = true;
  memoryPos = address;
  memoryLeft = size;
}

int PackedDataStream::readPacked(unsigned char* buffer, int count) {
  int total = 0;
  unsigned char* at = buffer;
  int r = 0;
  if (stop != Status::Ok) return -1;
  while (count > 0) {
    // Each read is capped at packedLeft, so it never crosses the end of the current piece. With
    // count 100, packedLeft 30 and a continuation, 30 bytes come from this volume and up to 70
    // from the next.
    int64_t n = count > packedLeft ? packedLeft : count;
    if (!source || !source->isOpen() || keyMissing) return -1;
    if (n <= 0) break;  // never a read of zero or a negative count
    r = source->readData(at, int(n));
    if (r < 0) {
      stop = source->failure != Status::Ok ? source->failure : Status::Fatal;
      break;
    }
    const FileHeader& h = subBlock ? *subBlock : source->fileHeader;
    // The packed CRC is kept only for split entries; switchVolume compares it with the header at
    // each volume end.
    if (h.flags & FileContinuedIn) packedCrc = crc32Update(packedCrc, at, size_t(r));
    packedRead += r;
    at += r;
    total += r;
    count -= r;
    packedLeft -= r;
    if (packedLeft == 0 && continuesInNextVolume) {
      if (!switchVolume(*source, this)) {
        nextVolumeMissing = true;
        if (source->failure != Status::Ok) stop = source->failure;
        return -1;
      }
      continue;
    }
    // Without a volume switch the loop ends after a single read, so fewer than count bytes may be
    // returned.
    break;
  }
  if (source && showProgress && report) report->progress(source->curBlockPos + packedRead, archiveSize);
  int result = r < 0 ? -1 : total;
  // Decryption is rounded up to whole 16-byte blocks. A result of 20 decrypts 32 bytes of buffer.
  if (result > 0 && decryptVersion) decryptStream(decryptor, buffer, (size_t(result) + 15) & ~size_t(15));
  if (report && report->cancelRequested()) {
    stop = Status::Cancelled;
    return -1;
  }
  return result;
}

void PackedDataStream::writeUnpacked(const unsigned char* data, size_t count) {
  if (toMemory) {
    // A write larger than the room left is dropped, yet it is still counted and still enters the
    // CRC.
    if (count <= memoryLeft) {
      std::memcpy(memoryPos, data, count);
      memoryPos += count;
      memoryLeft -= uint32_t(count);
    }
  } else if (!testMode && destination && stop == Status::Ok) {
    if (!destination->writeData(data, count)) stop = destination->failure;
  }
  unpackedWritten += int64_t(count);
  if (!skipCrc) unpackedCrc = crc32Update(unpackedCrc, data, count);
  if (stop == Status::Ok && report && report->cancelRequested()) stop = Status::Cancelled;
}
