#pragma once
#include <cstdint>

#include "archive/block_records.h"
#include "archive/command_options.h"
#include "archive/packed_data_stream.h"
#include "archive/platform_api.h"
#include "platform/run_questions.h"

class AesDecryptor;
class HeaderBuffer;

// The archive: a file with the marker somewhere in its first half megabyte, followed by blocks.
// Damage is said through `report` (when given) and noted there; a failure that stops the walk (a
// read error, a cancel, no memory, a volume that is no archive) is kept in `failure`, after which
// readHeader finds no more blocks.
class ArchiveFile : public DiskFile {
 public:
  explicit ArchiveFile(CommandOptions* opts = nullptr, RunReport* runReport = nullptr,
                       RunQuestions* runQuestions = nullptr);
  ~ArchiveFile() override;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  static bool isMarker(const uint8_t* bytes);
  // Finds the marker, reads and checks the main header, sets the archive flags and looks ahead
  // for a comment. The position is then at the first block after the main header.
  bool isArchive(bool enableBroken);
  // Opens a file as archive; reports failures ("Cannot open", unknown format).
  bool openArchive(const char* archiveName, const WideChar* archiveNameW);
  // isArchive; a file that is no archive is said and stops the walk (used on every new volume).
  bool checkArchive(bool enableBroken);
  bool stopped() const { return failure != Status::Ok; }
  // Stops the walk for want of memory, said once.
  void stopForMemory();
  void noteStatus(Status status) {
    if (report) report->note(status);
  }
  // Reads the block header at the current position: the header bytes taken in, 0 at the end
  // of the archive or on a fatal header fault.
  int readHeader();
  bool seekToNext() { return seekTo(nextBlockPos); }
  int findBlock(uint8_t type);
  int findSubBlock(const char* subName);
  bool oldNumbering() const { return (mainHeader.flags & MainNewNumbering) == 0; }
  // Where the archive's blocks end: the certificate table of an installer signed after packing,
  // else the end of the file.
  int64_t archiveLength() { return archiveEnd >= 0 ? archiveEnd : fileLength(); }

  CommandOptions* options;
  RunQuestions* questions;
  AesDecryptor* headerCipher = nullptr;
  uint8_t headerSalt[8] = {};
  PackedDataStream subDataStream;
  uint8_t markBlock[kMarkerSize] = {};
  uint32_t sfxSize = 0;
  int64_t archiveEnd = -1;  // file offset of a signature after the archive; -1: none
  int64_t curBlockPos = 0;
  int64_t nextBlockPos = 0;
  uint8_t headerType = 0;
  uint16_t headerCrc = 0;
  BlockHeader blockHeader = {};
  MainHeader mainHeader = {};
  FileHeader fileHeader;
  FileHeader subHeader;
  EndHeader endHeader = {};
  bool isVolume = false;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool brokenHeader = false;  // some header of this archive failed a check
  bool blockBroken = false;   // the block read last failed its check (reported; never extracted)
  bool quietDamage = false;   // damage is noted (flags, exit code) but not reported: the look-ahead

 private:
  bool findMarker();
  void findSignature();
  void readFileFields(HeaderBuffer& buf, FileHeader& h, bool isSub);
  void commentLookAhead();
  CommandOptions ownOptions_;
};
