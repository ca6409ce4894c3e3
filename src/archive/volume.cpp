/*
 * Supports archives split over several volumes. nextVolumeName derives the following volume's file
 * name, in the newer or the older numbering. switchVolume checks the packed CRC of the finished
 * piece and closes the volume. It then opens the next one, trying the current numbering, then the
 * old one, then asking the user. Finally it positions the archive and the packed stream on the
 * continuation.
 */
#include "archive/volume.h"

#include <cstring>

#include "archive/archive_file.h"
#include "platform/message_ids.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Inserts `text` at `at` inside name; false when the result would not fit.
bool insertAt(char* name, int nameBytes, char* at, const char* text) {
  size_t add = std::strlen(text);
  size_t length = std::strlen(name);
  if (length + add + 1 > size_t(nameBytes)) return false;
  // The tail, with its terminator, moves right by the inserted length before the text is copied
  // in.
  std::memmove(at + add, at, std::strlen(at) + 1);
  std::memcpy(at, text, add);
  return true;
}
}  // namespace

bool nextVolumeName(char* name, int nameBytes, bool oldNumbering) {
  // The work copy is twice the name size so that appending fits; the real limit, nameBytes, is
  // checked at the end.
  char work[kNameBytes * 2];
  if (std::strlen(name) >= sizeof work) return false;
  std::strcpy(work, name);
  char* part = const_cast<char*>(nameStart(work));
  char* dot = const_cast<char*>(extensionOf(part));
  // A missing extension gets ".kiv" appended; an empty, "exe" or "sfx" extension becomes "kiv".
  if (!dot) {
    std::strcat(work, ".kiv");
    dot = const_cast<char*>(extensionOf(part));
  } else if (dot[1] == 0 || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
    std::strcpy(dot + 1, "kiv");
  }
  if (!oldNumbering) {
    char* p = const_cast<char*>(volumeDigitsEnd(part));
    for (;;) {
      // ':' follows '9' in ASCII, so reaching it means a carry. "x99.kiv" becomes "x100.kiv": both
      // nines turn to '0', and then a "1" is inserted before the run.
      if (++*p != ':') break;
      *p = '0';
      if (p == part || !isDigit(p[-1])) {
        char* after = p;  // a "1" goes in front of the carried run
        if (!insertAt(work, sizeof work, after, "1")) return false;
        break;
      }
      p--;
    }
  } else {
    // The extension is never empty here (an empty one became "kiv" above).
    if (!isDigit(dot[2]) || !isDigit(dot[3])) {
      std::strcpy(dot + 2, "00");
    } else {
      char* p = dot + 3;
      for (;;) {
        if (++*p != ':') break;
        // The carry may reach the letter after the dot: ".k99" becomes ".l00", and a '9' there
        // becomes 'A'.
        if (p[-1] == '.') {
          *p = 'A';
          break;
        }
        *p = '0';
        p--;
      }
    }
  }
  // On overflow, name stays as it was.
  if (std::strlen(work) + 1 > size_t(nameBytes)) return false;
  std::strcpy(name, work);
  return true;
}

bool switchVolume(ArchiveFile& archive, PackedDataStream* stream) {
  uint8_t t = archive.headerType;
  FileHeader& h = t == BlockService ? archive.subHeader : archive.fileHeader;
  bool split = (t == BlockFile || t == BlockService) && (h.flags & FileContinuedIn);
  // The check applies only to split file or service entries of unpack version 20 and up whose CRC
  // is not 0xFFFFFFFF, and a mismatch is only a warning.
  if (stream && split && h.unpackVersion >= 20 && h.fileCrc != 0xFFFFFFFFu && ~stream->packedCrc != h.fileCrc) {
    if (archive.report) archive.report->errorLine(MsgPackedCrcFailed, h.name);
    archive.noteStatus(Status::Warning);
  }
  int64_t pos = archive.tell();
  archive.closeFile();

  char ownName[kNameBytes];
  WideChar ownNameW[kNameUnits];
  // The current name is copied, with forced termination, before any openFile so that this volume
  // can be reopened.
  std::memcpy(ownName, archive.name, sizeof ownName);
  std::memcpy(ownNameW, archive.nameW, sizeof ownNameW);
  ownName[kNameBytes - 1] = 0;
  ownNameW[kNameUnits - 1] = 0;

  char next[kNameBytes];
  std::strcpy(next, ownName);
  bool named = nextVolumeName(next, sizeof next, archive.oldNumbering());
  bool triedOld = false;
  bool opened = named && archive.openFile(next, nullptr, false, false);
  // The old numbering is tried once; after that the user is asked again until a volume opens or
  // the request is declined.
  while (!opened) {
    if (!triedOld) {
      triedOld = true;
      char alt[kNameBytes];
      std::strcpy(alt, ownName);
      if (nextVolumeName(alt, sizeof alt, true) && archive.openFile(alt, nullptr, false, false)) {
        std::strcpy(next, alt);
        break;
      }
    }
    if (!named) break;  // a name that does not fit cannot be asked for
    if (!archive.questions || !archive.questions->askNextVolume(next, sizeof next)) break;
    next[sizeof next - 1] = 0;
    opened = archive.openFile(next, nullptr, false, false);
  }
  if (!archive.isOpen()) {
    if (archive.report) archive.report->errorLine(MsgVolumeAbsent, nullptr);
    // The previous volume is reopened at the saved position, so the caller can continue or stop
    // there.
    archive.openFile(ownName, ownNameW[0] ? ownNameW : nullptr, false, false);
    archive.seekTo(pos);
    return false;
  }

  if (!archive.checkArchive(true)) return false;
  if (archive.report) archive.report->infoLine(MsgExtractingFrom, nameStart(archive.name));
  // A split entry makes findBlock look for its continuation header of the same type; otherwise the
  // next header is read.
  if (split)
    archive.findBlock(t);
  else
    archive.readHeader();
  if (archive.headerType == BlockFile) {
    convertAttributes(archive.fileHeader);
    // nextBlockPos minus packedSize is the start of this file's packed data.
    archive.seekTo(archive.nextBlockPos - int64_t(archive.fileHeader.packedSize));
  }
  if (stream) {
    // t is the block type from before the switch; an end block means nothing continues.
    if (t == BlockEnd) {
      stream->continuesInNextVolume = false;
    } else {
      FileHeader& cont = t == BlockService ? archive.subHeader : archive.fileHeader;
      stream->continuesInNextVolume = (cont.flags & FileContinuedIn) != 0;
      stream->packedLeft = int64_t(cont.packedSize);
    }
    // Position, count and packed CRC start over for each volume.
    stream->archiveSize = archive.archiveLength();
    stream->packedRead = 0;
    stream->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
