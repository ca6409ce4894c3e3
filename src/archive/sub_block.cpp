#include "archive/sub_block.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/packed_decoder.h"
#include "installer/errors.h"

bool readComment(ArchiveFile& archive, GrowableArray<uint8_t>& text) {
  if (!archive.hasComment) return false;
  SavedPosition saved(archive);
  if (archive.mainHeader.flags & MainOldComment) {
    archive.seekTo(int64_t(archive.sfxSize) + kMarkerSize + kMainHeaderSize);
    archive.readHeader();
    return false;
  }
  archive.seekTo(int64_t(archive.sfxSize) + kMarkerSize + archive.mainHeader.headerSize);
  if (!archive.findSubBlock("CMT")) return false;
  return readCommentData(archive, text) > 0;
}

size_t readCommentData(ArchiveFile& archive, GrowableArray<uint8_t>& text) {
  bool unicode = (archive.subHeader.attributes & 0x01) != 0;
  if (!readSubBlockData(archive, &text, nullptr)) return 0;
  if (unicode) {
    size_t n = text.size() / 2;
    GrowableArray<WideChar> wide(n + 1);
    rawBytesToWide(text.data(), wide.data(), int(n));
    wide[n] = 0;
    text.resize(4 * n + 1);
    if (!wideToAnsi(wide.data(), reinterpret_cast<char*>(text.data()), int(4 * n))) text[0] = 0;
    text[4 * n] = 0;
    text.resize(std::strlen(reinterpret_cast<char*>(text.data())));
  }
  return text.size();
}

bool readSubBlockData(ArchiveFile& archive, GrowableArray<uint8_t>* outBuffer, DiskFile* outFile) {
  FileHeader& h = archive.subHeader;
  if (archive.headerCrc != h.checkValue) {
    logError(loadMessage(MsgSubBlock1135), archive.fileHeader.name);
    mergeExitCode(ExitCrc);
    return false;
  }
  if (h.method < 0x30 || h.method > 0x35 || h.unpackVersion > 36) {
    logError(loadMessage(MsgSubBlock1136));
    return false;
  }
  if (h.packedSize == 0 && !(h.flags & FileContinuedIn)) return true;

  PackedDataStream& stream = archive.subDataStream;
  stream.resetStream();
  if (outBuffer) {
    outBuffer->resize(uint32_t(h.unpackedSize));
    stream.setUnpackToMemory(outBuffer->data(), uint32_t(h.unpackedSize));
  }
  if (h.flags & FileEncrypted) {
    const char* password = archive.options->password;
    if (!password[0]) return false;
    stream.setDecryption(h.unpackVersion, password, (h.flags & FileSalt) ? h.salt : nullptr, false,
                         h.unpackVersion >= 36);
  }
  stream.setPackedSize(int64_t(h.packedSize));
  stream.showProgress = false;
  stream.setFiles(&archive, outFile);
  stream.continuesInNextVolume = (h.flags & FileContinuedIn) != 0;
  stream.subBlock = &h;
  if (h.method == kMethodStored) {
    copyStored(stream, int64_t(h.unpackedSize));
  } else {
    PackedDecoder* decoder = newPackedDecoder(stream);
    decodePacked(decoder, h.unpackVersion, false, int64_t(h.unpackedSize));
    deletePackedDecoder(decoder);
  }
  if (~stream.unpackedCrc != h.fileCrc) {
    logError(loadMessage(MsgSubBlock1137), archive.fileHeader.name);
    mergeExitCode(ExitCrc);
    if (outBuffer) outBuffer->release();
    return false;
  }
  return true;
}
