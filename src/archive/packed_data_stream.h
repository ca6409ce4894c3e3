#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/run_report.h"
#include "platform/status.h"
#include "unpack/unpack_io.h"

class ArchiveFile;
class DiskFile;
struct FileHeader;
class AesDecryptor;

// Hands the packed bytes of one file or service sub-block to the decoders (across volumes,
// decrypted), and takes the unpacked bytes to a file or a memory buffer, keeping CRCs and counts.
// A failed read or write, a missing next volume that cannot be skipped, or a cancel stops the
// stream: `stop` says why, and every later read ends the decoding at once.
class PackedDataStream : public UnpackIo {
 public:
  PackedDataStream();
  ~PackedDataStream() override;
  PackedDataStream(const PackedDataStream&) = delete;
  PackedDataStream& operator=(const PackedDataStream&) = delete;

  void resetStream();
  // Replaces each of the two only when it is given.
  void setFiles(ArchiveFile* sourceFile, DiskFile* destinationFile);
  void setPackedSize(int64_t n) { packedLeft = n; }
  // Keys for the decrypting direction; version 0 or an empty password means no decryption.
  void setDecryption(int version, const char* password, const uint8_t* saltBytes, bool encrypt, bool handsOff);
  void setUnpackToMemory(uint8_t* address, uint32_t size);

  int readPacked(unsigned char* buffer, int count) override;
  void writeUnpacked(const unsigned char* data, size_t count) override;

  bool toMemory = false;
  uint32_t memoryLeft = 0;
  uint8_t* memoryPos = nullptr;
  int64_t packedLeft = 0;
  bool showProgress = true;
  bool testMode = false;
  bool skipCrc = false;
  ArchiveFile* source = nullptr;
  DiskFile* destination = nullptr;
  FileHeader* subBlock = nullptr;
  AesDecryptor* decryptor = nullptr;
  bool continuesInNextVolume = false;
  bool nextVolumeMissing = false;
  int64_t archiveSize = 0;
  int64_t packedRead = 0;
  int64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t packedCrc = 0xFFFFFFFFu;
  uint32_t decryptVersion = 0;
  bool keyMissing = false;  // encrypted data without a usable key
  RunReport* report = nullptr;
  Status stop = Status::Ok;
};
