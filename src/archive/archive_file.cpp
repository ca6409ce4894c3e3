#include "archive/archive_file.h"

#include <cstring>

#include "archive/header_buffer.h"
#include "archive/signed_image.h"
#include "archive/stream_cipher.h"
#include "platform/memory.h"
#include "platform/message_ids.h"

namespace {
// The marker with every byte inverted: the module's own file never holds the marker itself, which a
// module whose data is stored as it is (not squeezed) would otherwise take for its archive's start.
constexpr uint8_t inverted(char c) { return uint8_t(~uint8_t(c)); }
const uint8_t kMarkerInverted[kMarkerSize] = {inverted('K'), inverted('i'), inverted('v'), inverted('!'),
                                              inverted(0x1A), inverted(0x07), inverted(0x00)};
constexpr int kScanBufferSize = 0x80000;
constexpr int64_t kMaxPos = INT64_MAX;

void clearTimes(FileHeader& h) {
  h.mtime = h.ctime = h.atime = h.arctime = LocalTime();
}

void clearFileHeader(FileHeader& h) {
  h.checkValue = 0;
  h.type = 0;
  h.flags = 0;
  h.headerSize = 0;
  h.packedSize = h.unpackedSize = 0;
  h.hostOs = 0;
  h.fileCrc = h.dosTime = 0;
  h.unpackVersion = h.method = 0;
  h.nameSize = 0;
  h.attributes = 0;
  h.longName = false;
  h.name[0] = 0;
  h.nameW[0] = 0;
  std::memset(h.salt, 0, sizeof h.salt);
  clearTimes(h);
}

// Reads one extended time of the header: the group g of the 16-bit word.
void readExtendedTime(HeaderBuffer& buf, LocalTime& t, unsigned g, bool hasDosTime) {
  if (!(g & 8)) return;
  if (hasDosTime) t = fromDosTime(buf.getDword());
  if (g & 4) t.second += 1;
  t.subSecond = 0;
  unsigned c = g & 3;
  for (unsigned j = 0; j < c; j++) t.subSecond |= uint32_t(buf.getByte()) << ((j + 3 - c) * 8);
}

// Whole-character scan: "/" becomes "\" without touching the trail byte of a double-byte character.
void slashesToBackslashesMb(char* s) {
  for (char* p = s; *p; p = const_cast<char*>(nextCharMb(p)))
    if (*p == '/') *p = '\\';
}

void convertUnknownHost(FileHeader& h) {
  if (h.unpackVersion < 20 && (h.attributes & 0x10)) h.flags |= FileDirectoryMask;
  if (h.hostOs >= 6) h.attributes = isDirectoryEntry(h) ? 0x10 : 0x20;
  slashesToBackslashesMb(h.name);
  for (WideChar* p = h.nameW; *p; p++)
    if (*p == '/') *p = '\\';
}

// A header with this name failed its check: said unless the look-ahead reads it.
void reportCorruptHeader(ArchiveFile& a, const char* shownName) {
  if (!a.quietDamage && a.report) a.report->errorLine(MsgHeaderCorrupt, shownName);
  a.brokenHeader = a.blockBroken = true;
  a.noteStatus(Status::Crc);
}

void reportBrokenHeader(ArchiveFile& a) { reportCorruptHeader(a, "???"); }

// A header cut short by the end of the file, or a block that would start beyond it: the archive
// was cut, which is damage like any other.
void reportUnexpectedEnd(ArchiveFile& a) {
  if (a.stopped()) return;  // a failed read was said as such
  if (!a.quietDamage && a.report) a.report->archiveError(a.name, MsgUnexpectedEnd);
  a.brokenHeader = a.blockBroken = true;
  a.noteStatus(Status::Crc);
}

// A decrypted header that fails its check. A wrong password decrypts to garbage, which may just as
// well have an impossible size as a wrong check value: both are reported as the likely wrong
// password, never as a damaged file.
void reportBadDecryptedHeader(ArchiveFile& a) {
  if (a.report) a.report->errorLine(MsgEncryptedCrcFailed, a.name);
  a.closeFile();
  a.brokenHeader = true;
  a.noteStatus(Status::Crc);
}
// The name a damaged block holds when it is read as a file header: the type byte may be the
// damaged one, and a name tells the user which file is lost. Only a name of plain characters that
// lies wholly inside the header is taken.
bool nameOfDamagedBlock(HeaderBuffer& buf, size_t headerSize, char* out) {
  if (buf.dataSize < headerSize) buf.read(headerSize - buf.dataSize);
  if (buf.dataSize < 33) return false;
  buf.readPos = 26;
  size_t nameSize = buf.getWord();
  if (nameSize == 0 || nameSize >= size_t(kNameBytes) || 32 + nameSize > buf.dataSize) return false;
  buf.readPos = 32;
  buf.getBytes(out, nameSize);
  out[nameSize] = 0;
  for (size_t i = 0; i < nameSize; i++)
    if (uint8_t(out[i]) < 0x20) return false;
  return true;
}
}  // namespace

ArchiveFile::ArchiveFile(CommandOptions* opts, RunReport* runReport, RunQuestions* runQuestions)
    : options(opts ? opts : &ownOptions_), questions(runQuestions) {
  report = runReport;
  headerCipher = newStreamCipher();
  clearFileHeader(fileHeader);
  clearFileHeader(subHeader);
  mainHeader.type = BlockMain;
  mainHeader.headerSize = kMainHeaderSize;
}

ArchiveFile::~ArchiveFile() {
  deleteStreamCipher(headerCipher);
  volatile char* p = ownOptions_.password;
  for (size_t i = 0; i < sizeof ownOptions_.password; i++) p[i] = 0;
}

bool ArchiveFile::isMarker(const uint8_t* bytes) {
  for (int i = 0; i < kMarkerSize; i++)
    if (uint8_t(~bytes[i]) != kMarkerInverted[i]) return false;
  return true;
}

void ArchiveFile::stopForMemory() {
  if (failure == Status::Ok && report) report->errorLine(MsgNoMemory, nullptr, true);
  failure = Status::Memory;
}

bool ArchiveFile::findMarker() {
  uint8_t* buffer = static_cast<uint8_t*>(tryAllocate(kScanBufferSize));
  if (!buffer) {
    stopForMemory();
    return false;
  }
  int64_t start = tell();
  int got = readData(buffer, kScanBufferSize - 16);
  bool found = false;
  for (int i = 0; i + kMarkerSize <= got; i++) {
    if (uint8_t(~buffer[i]) == kMarkerInverted[0] && isMarker(buffer + i)) {
      sfxSize = uint32_t(start + i);
      seekTo(sfxSize);
      readData(markBlock, kMarkerSize);
      found = true;
      break;
    }
  }
  freeMemory(buffer);
  return found;
}

// A signature added to the installer after packing follows the archive: its blocks end there.
void ArchiveFile::findSignature() {
  int64_t position = tell();
  uint8_t head[kImageHeadBytes];
  seekTo(0);
  int got = readData(head, sizeof head);
  int64_t start = certificateTableStart(head, got);
  if (start > int64_t(sfxSize)) archiveEnd = start;
  seekTo(position);
}

bool ArchiveFile::isArchive(bool enableBroken) {
  encryptedHeaders = false;
  if (readData(markBlock, kMarkerSize) != kMarkerSize) return false;
  sfxSize = 0;
  archiveEnd = -1;
  if (!isMarker(markBlock) && !findMarker()) return false;
  if (sfxSize > 0) findSignature();

  // No block at all after the marker is no archive (the positions would still be those of the
  // previous file, and the walk would start anywhere).
  if (readHeader() == 0) return false;
  seekToNext();
  if (headerCrc != mainHeader.checkValue) {
    if (report) report->archiveError(name, MsgArchiveHeaderCorrupt);
    brokenHeader = true;
    noteStatus(Status::Warning);  // a silent caller must learn that the archive is damaged
    if (!enableBroken) return false;
  }
  isVolume = (mainHeader.flags & MainVolume) != 0;
  hasComment = (mainHeader.flags & MainOldComment) != 0;
  isSolid = (mainHeader.flags & MainSolid) != 0;
  encryptedHeaders = (mainHeader.flags & MainEncryptedHeaders) != 0;
  if (mainHeader.encryptVersion > 36) {
    noteStatus(Status::Warning);
    return false;
  }
  commentLookAhead();
  return true;
}

void ArchiveFile::commentLookAhead() {
  int64_t savedCur = curBlockPos, savedNext = nextBlockPos;
  // Blocks read here are read again by the walk that follows, which reports their damage; the
  // look-ahead only leaves brokenHeader and the exit code behind.
  quietDamage = true;
  {
    SavedPosition saved(*this);
    while (readHeader() > 0) {
      if (headerType != BlockService) break;
      if (std::strcmp(subHeader.name, "CMT") == 0) hasComment = true;
      seekToNext();
    }
  }
  quietDamage = false;
  curBlockPos = savedCur;
  nextBlockPos = savedNext;
}

bool ArchiveFile::openArchive(const char* archiveName, const WideChar* archiveNameW) {
  if (!openOrReport(archiveName, archiveNameW)) return false;
  if (!isArchive(false)) {
    if (report && !stopped()) report->archiveError(name, MsgUnknownFormat);
    closeFile();
    return false;
  }
  return true;
}

bool ArchiveFile::checkArchive(bool enableBroken) {
  if (isArchive(enableBroken)) return true;
  if (!stopped()) {
    if (report) report->archiveError(name, MsgUnknownFormat);
    failure = Status::Fatal;
  }
  return false;
}

void ArchiveFile::readFileFields(HeaderBuffer& buf, FileHeader& h, bool isSub) {
  h.checkValue = blockHeader.checkValue;
  h.type = blockHeader.type;
  h.flags = blockHeader.flags;
  h.headerSize = blockHeader.headerSize;
  uint32_t packedLow = buf.getDword();
  uint32_t unpackedLow = buf.getDword();
  h.hostOs = buf.getByte();
  h.fileCrc = buf.getDword();
  h.dosTime = buf.getDword();
  h.unpackVersion = buf.getByte();
  h.method = buf.getByte();
  h.nameSize = buf.getWord();
  h.attributes = buf.getDword();
  uint32_t packedHigh = 0, unpackedHigh = 0;
  if (h.flags & FileLargeSizes) {
    packedHigh = buf.getDword();
    unpackedHigh = buf.getDword();
  } else if (unpackedLow == 0xFFFFFFFFu) {
    unpackedLow = 0;
    unpackedHigh = 0x7FFFFFFF;
  }
  h.packedSize = (uint64_t(packedHigh) << 32) | packedLow;
  h.unpackedSize = (uint64_t(unpackedHigh) << 32) | unpackedLow;

  // The name bytes, at most 4095 of them, zero-terminated; the rest of the buffer stays zero so
  // that the compact Unicode form can look at any position of the 8-bit name.
  static uint8_t nameBuffer[4096];
  size_t held = h.nameSize < 4095 ? h.nameSize : 4095;
  std::memset(nameBuffer, 0, sizeof nameBuffer);
  buf.getBytes(nameBuffer, held);
  size_t plainLength = std::strlen(reinterpret_cast<char*>(nameBuffer));
  size_t keep = plainLength < kNameBytes - 1 ? plainLength : kNameBytes - 1;
  std::memcpy(h.name, nameBuffer, keep);
  h.name[keep] = 0;
  h.nameW[0] = 0;
  h.longName = plainLength >= size_t(kNameBytes);

  if (isSub) {
    int64_t length = int64_t(h.headerSize) - h.nameSize - 32 - ((h.flags & FileSalt) ? 8 : 0);
    if (length > 0) {
      if (h.subData.resize(size_t(length)))
        buf.getBytes(h.subData.data(), size_t(length));
      else
        stopForMemory();
    } else {
      h.subData.clear();
    }
  } else {
    if (h.flags & FileUnicodeName) {
      // Decoded into a larger buffer first, so that a name too long for the name buffers is
      // noticed instead of being cut to another name.
      static WideChar wide[kNameUnits * 2];
      if (plainLength == held) {
        utf8ToWide(reinterpret_cast<char*>(nameBuffer), wide, kNameUnits * 2);
      } else {
        NameDecoder decoder;
        decoder.decodeName(nameBuffer, nameBuffer + plainLength + 1, held - plainLength - 1, wide, kNameUnits * 2);
      }
      if (wideLength(wide) >= size_t(kNameUnits)) {
        h.longName = true;
        wide[kNameUnits - 1] = 0;
      }
      wideCopy(h.nameW, wide);
      if (plainLength == held) {
        wideToAnsi(h.nameW, h.name, kNameBytes);
        ansiToOem(h.name, h.name, kNameBytes);
      }
      if (h.nameW[0] == 0) h.flags &= uint16_t(~FileUnicodeName);
    }
    convertUnknownHost(h);
  }
  if (h.flags & FileSalt) buf.getBytes(h.salt, sizeof h.salt);
  clearTimes(h);
  h.mtime = fromDosTime(h.dosTime);
  if (h.flags & FileExtendedTimes) {
    unsigned word = buf.getWord();
    LocalTime* times[4] = {&h.mtime, &h.ctime, &h.atime, &h.arctime};
    for (int i = 0; i < 4; i++) readExtendedTime(buf, *times[i], (word >> ((3 - i) * 4)) & 0xF, i >= 1);
  }
}

int ArchiveFile::readHeader() {
  blockBroken = false;
  if (stopped()) return 0;
  curBlockPos = tell();
  // The signature starts on an 8-byte boundary: up to 7 zero bytes of padding are no block.
  if (archiveEnd >= 0 && curBlockPos + 7 > archiveEnd) {
    if (curBlockPos > archiveEnd) reportUnexpectedEnd(*this);  // the last block ran into the signature
    return 0;
  }
  bool decrypt = encryptedHeaders && curBlockPos >= int64_t(sfxSize) + kMarkerSize + kMainHeaderSize;
  if (decrypt) {
    if (readData(headerSalt, sizeof headerSalt) != int(sizeof headerSalt)) return 0;
    if (!options->password[0] &&
        !(questions && questions->askPassword(name, options->password, sizeof options->password))) {
      closeFile();
      failure = Status::Cancelled;
      return 0;
    }
    if (!headerCipher) {
      stopForMemory();
      return 0;
    }
    setHeaderKeys(*this);
  }
  HeaderBuffer buf(*this, decrypt ? headerCipher : nullptr);

  buf.read(7);
  if (stopped()) return 0;
  if (buf.dataSize < 7) {
    // Nothing at all is the normal end; a header cut short by the end of the file is not.
    int64_t length = archiveLength();
    if (buf.dataSize > 0 || curBlockPos > length || nextBlockPos > length) reportUnexpectedEnd(*this);
    return 0;
  }
  blockHeader.checkValue = buf.getWord();
  blockHeader.type = buf.getByte();
  blockHeader.flags = buf.getWord();
  blockHeader.headerSize = buf.getWord();
  if (blockHeader.headerSize < 7) {
    if (decrypt) reportBadDecryptedHeader(*this);
    else reportBrokenHeader(*this);
    return 0;
  }
  uint8_t type = blockHeader.type;
  uint16_t flags = blockHeader.flags;
  // Old-style comments: only the fixed part is read (and checked), never more than the header.
  size_t expected = blockHeader.headerSize;
  if ((type == BlockOldComment || (type == BlockMain && (flags & MainOldComment))) && expected > 13u) expected = 13u;
  buf.read(expected - 7u);
  if (stopped()) return 0;
  if (buf.dataSize < expected) {
    if (decrypt) {
      reportBadDecryptedHeader(*this);  // a size decrypted with the wrong key
    } else if ((type == BlockFile || type == BlockService) && buf.dataSize > 32) {
      // A file header that claims to reach beyond the end of the file: named, so that a damaged
      // size field does not hide which entry is lost.
      FileHeader& h = type == BlockFile ? fileHeader : subHeader;
      readFileFields(buf, h, type == BlockService);
      reportCorruptHeader(*this, oemToAnsiShared(h.name));
    } else {
      reportUnexpectedEnd(*this);
    }
    return 0;
  }
  nextBlockPos = curBlockPos + blockHeader.headerSize;

  switch (type) {
    case BlockMain:
      mainHeader.checkValue = blockHeader.checkValue;
      mainHeader.type = type;
      mainHeader.flags = flags;
      mainHeader.headerSize = blockHeader.headerSize;
      mainHeader.reservedWord = buf.getWord();
      mainHeader.reservedDword = buf.getDword();
      mainHeader.encryptVersion = (flags & MainEncryptVersion) ? buf.getByte() : 0;
      break;
    case BlockFile:
    case BlockService: {
      FileHeader& h = type == BlockFile ? fileHeader : subHeader;
      readFileFields(buf, h, type == BlockService);
      if (stopped()) return 0;
      // A packed size that would carry the next block past the largest file offset is a broken
      // header, not a huge read.
      uint64_t extra = decrypt ? buf.paddedSize() + 8 : 0;
      if (h.packedSize > uint64_t(kMaxPos - nextBlockPos) - extra) {
        if (decrypt) reportBadDecryptedHeader(*this);
        else reportBrokenHeader(*this);
        return 0;
      }
      nextBlockPos += int64_t(h.packedSize);
      headerCrc = uint16_t(~buf.checkValue((flags & FileInlineComment) != 0));
      if (headerCrc != h.checkValue && decrypt) {
        reportBadDecryptedHeader(*this);
        return 0;
      }
      if (headerCrc != h.checkValue) {
        // Every field of the header, the name first, may be the damaged part: the entry is
        // reported as damaged and never created.
        if (type == BlockService) {
          size_t len = std::strlen(h.name);
          if (len > kNameBytes - 6) len = kNameBytes - 6;
          std::memcpy(h.name + len, "- ???", 6);
        }
        reportCorruptHeader(*this, oemToAnsiShared(h.name));
      }
      break;
    }
    case BlockEnd:
      endHeader.checkValue = blockHeader.checkValue;
      endHeader.type = type;
      endHeader.flags = flags;
      endHeader.headerSize = blockHeader.headerSize;
      endHeader.endValue32 = (flags & EndHasValue32) ? buf.getDword() : 0;
      endHeader.endValue16 = (flags & EndHasValue16) ? buf.getWord() : 0;
      break;
    default:
      if (flags & BlockHasDataSize) nextBlockPos += buf.getDword();
      break;
  }
  headerCrc = uint16_t(~buf.checkValue(false));
  headerType = type;

  // File and service headers were checked above, the archive's own main header is checked by
  // isArchive; any other block that fails its check is damage whose extent is unknown (a file
  // header with a damaged type byte looks like any other block), so the walk stops here.
  bool ownMainHeader = type == BlockMain && curBlockPos == int64_t(sfxSize) + kMarkerSize;
  if (!decrypt && type != BlockFile && type != BlockService && !ownMainHeader && blockHeader.checkValue != headerCrc) {
    char shown[kNameBytes];
    if (!quietDamage && nameOfDamagedBlock(buf, blockHeader.headerSize, shown)) {
      reportCorruptHeader(*this, oemToAnsiShared(shown));
    } else {
      reportBrokenHeader(*this);
    }
    return 0;
  }

  if (decrypt) {
    nextBlockPos += int64_t(buf.paddedSize()) + 8;
    if (blockHeader.checkValue != headerCrc) {
      bool zeroTailEnd = false;
      if (type == BlockEnd && (flags & EndZeroTail)) {
        SavedPosition saved(*this);
        uint8_t tail[7];
        seekTo(tell() - 7);
        zeroTailEnd = readData(tail, 7) == 7 && std::memcmp(tail, "\0\0\0\0\0\0\0", 7) == 0;
      }
      if (!zeroTailEnd) {
        reportBadDecryptedHeader(*this);
        return 0;
      }
    }
  }
  if (nextBlockPos <= curBlockPos) {
    reportBrokenHeader(*this);
    return 0;
  }
  return int(buf.dataSize);
}

int ArchiveFile::findBlock(uint8_t type) {
  for (int count = 1;; count++) {
    int size = readHeader();
    if (size <= 0) return 0;
    if (headerType == type) return size;
    if (headerType == BlockEnd) return 0;
    seekToNext();
    if (count % 128 == 0 && report && report->cancelRequested()) {
      failure = Status::Cancelled;
      return 0;
    }
  }
}

int ArchiveFile::findSubBlock(const char* subName) {
  for (;;) {
    int size = readHeader();
    if (size <= 0) return 0;
    if (headerType == BlockService && std::strcmp(subHeader.name, subName) == 0) return size;
    if (headerType == BlockEnd) return 0;
    seekToNext();
  }
}
