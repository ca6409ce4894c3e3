/*
 * Reads service sub-blocks, above all the archive comment. readComment seeks to the comment, and
 * readCommentData turns its bytes into ANSI text. readSubBlockData checks the sub-header, sets up
 * the archive's subDataStream, and runs either a stored copy or the LZ decoder into memory or a
 * file, then checks the CRC. The last two expect subHeader to be the block just read.
 */
#include "archive/sub_block.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/packed_decoder.h"
#include "platform/message_ids.h"

bool readComment(ArchiveFile& archive, GrowableArray<uint8_t>& text) {
  if (!archive.hasComment) return false;
  // SavedPosition puts the archive back where it was on every return path.
  SavedPosition saved(archive);
  if (archive.mainHeader.flags & MainOldComment) {
    // In the old layout the comment sits right after a main header of fixed size; that header is
    // read, but no text is returned.
    archive.seekTo(int64_t(archive.sfxSize) + kMarkerSize + kMainHeaderSize);
    archive.readHeader();
    return false;
  }
  archive.seekTo(int64_t(archive.sfxSize) + kMarkerSize + archive.mainHeader.headerSize);
  if (!archive.findSubBlock("CMT")) return false;
  return readCommentData(archive, text) > 0;
}

size_t readCommentData(ArchiveFile& archive, GrowableArray<uint8_t>& text) {
  // Attribute bit 0 marks UTF-16 comment text.
  bool unicode = (archive.subHeader.attributes & 0x01) != 0;
  if (!readSubBlockData(archive, &text, nullptr)) return 0;
  if (unicode) {
    size_t n = text.size() / 2;
    GrowableArray<WideChar> wide;
    // For 10 bytes, n is 5: wide gets 6 units, and text grows to 21 bytes, 4 per character plus a
    // terminator, as room for the conversion.
    if (!wide.resize(n + 1) || !text.resize(4 * n + 1)) {
      archive.stopForMemory();
      return 0;
    }
    rawBytesToWide(text.data(), wide.data(), int(n));
    wide[n] = 0;
    // A failed conversion leaves an empty string, and the final resize to strlen drops the
    // terminator.
    if (!wideToAnsi(wide.data(), reinterpret_cast<char*>(text.data()), int(4 * n))) text[0] = 0;
    text[4 * n] = 0;
    text.resize(std::strlen(reinterpret_cast<char*>(text.data())));
  }
  return text.size();
}

bool readSubBlockData(ArchiveFile& archive, GrowableArray<uint8_t>* outBuffer, DiskFile* outFile) {
  FileHeader& h = archive.subHeader;
  if (archive.headerCrc != h.checkValue) {
    if (archive.report) archive.report->errorLine(MsgSubBlock1135, archive.fileHeader.name);
    archive.noteStatus(Status::Crc);
    return false;
  }
  // Only methods 0x30 through 0x35 and unpack versions up to 36 are decoded.
  if (h.method < 0x30 || h.method > 0x35 || h.unpackVersion > 36) {
    if (archive.report) archive.report->errorLine(MsgSubBlock1136, nullptr);
    return false;
  }
  // An empty sub-block that is not split succeeds without touching either output.
  if (h.packedSize == 0 && !(h.flags & FileContinuedIn)) return true;

  PackedDataStream& stream = archive.subDataStream;
  stream.resetStream();
  stream.report = archive.report;
  if (outBuffer) {
    // Memory output is limited to 32-bit sizes because the stream's memoryLeft is a uint32_t.
    if (h.unpackedSize > 0xFFFFFFFFu || !outBuffer->resize(size_t(h.unpackedSize))) {
      archive.stopForMemory();
      return false;
    }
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
  Status decoded;
  if (h.method == kMethodStored) {
    decoded = copyStored(stream, int64_t(h.unpackedSize));
  } else {
    PackedDecoder* decoder = newPackedDecoder(stream);
    decoded = decodePacked(decoder, h.unpackVersion, false, int64_t(h.unpackedSize));
    deletePackedDecoder(decoder);
  }
  if (decoded == Status::Memory) archive.stopForMemory();
  // A stream failure is carried into the archive only when the archive has not already stopped.
  if (stream.stop != Status::Ok && !archive.stopped()) archive.failure = stream.stop;
  if (archive.stopped() || (outFile && outFile->failure != Status::Ok)) {
    if (outBuffer) outBuffer->release();
    return false;
  }
  // unpackedCrc holds the CRC register, so it is complemented before the compare; on a mismatch
  // the buffer is released.
  if (~stream.unpackedCrc != h.fileCrc) {
    if (archive.report) archive.report->errorLine(MsgSubBlock1137, archive.fileHeader.name);
    archive.noteStatus(Status::Crc);
    if (outBuffer) outBuffer->release();
    return false;
  }
  return true;
}
