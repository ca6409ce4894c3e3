/*
 * Restores the service data stored after an extracted entry: a Windows security descriptor ("ACL")
 * or an alternate data stream ("STM"). setExtraInfo acts only when the options ask for it, and
 * picks the restorer by the sub-header's name. Both restorers do nothing when ntMajorVersion() is
 * 0, and skip an encrypted block when no password is set. restoreSecurity reads the block into
 * memory and hands it to applySecurityDescriptor. restoreStream builds "file:stream" with
 * buildStreamName and writes the block into that stream, then puts back the file's earlier times
 * and read-only attribute.
 */
#include "extract/extra_info.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "platform/message_ids.h"

void setExtraInfo(const CommandOptions& options, ArchiveFile& archive, const char* name, const WideChar* nameW) {
  if (!options.applySecurity) return;
  // Any other sub-header name is ignored here.
  if (std::strcmp(archive.subHeader.name, "ACL") == 0)
    restoreSecurity(archive, name, nameW);
  else if (std::strcmp(archive.subHeader.name, "STM") == 0)
    restoreStream(archive, name, nameW);
}

namespace {
// A service block of an encrypted entry whose password is not known is dropped, but not silently.
bool refusedForPassword(ArchiveFile& archive) {
  // A block counts as refused only when it is encrypted and the password's first character is
  // zero; the caller then drops the block after a warning.
  if (!(archive.subHeader.flags & FileEncrypted) || archive.options->password[0]) return false;
  archive.noteStatus(Status::Warning);
  return true;
}
}  // namespace

void restoreSecurity(ArchiveFile& archive, const char* name, const WideChar* nameW) {
  if (ntMajorVersion() == 0 || refusedForPassword(archive)) return;
  GrowableArray<uint8_t> descriptor;
  // The descriptor goes into memory (no output file); when it cannot be read, nothing is applied
  // and nothing more is noted here.
  if (!readSubBlockData(archive, &descriptor, nullptr)) return;
  if (!applySecurityDescriptor(name, nameW, descriptor.data(), descriptor.size())) {
    // The report may be absent, but the warning status is noted either way.
    if (archive.report) archive.report->errorLine(MsgSecurityFailed, name);
    archive.noteStatus(Status::Warning);
  }
}

bool buildStreamName(const WideChar* fileName, const uint8_t* storedName, size_t storedBytes, WideChar* out,
                     size_t outUnits) {
  size_t at = 0;
  size_t fileLength = 0;
  while (fileName[fileLength]) fileLength++;
  // A one-letter name such as "a" joined to ":s" would read as drive "a:", so it becomes ".\a:s"
  // instead.
  if (fileLength == 1) {
    if (outUnits < 3) return false;
    out[at++] = '.';
    out[at++] = '\\';
  }
  // Using >= keeps one unit free for the terminator written at the end.
  if (at + fileLength >= outUnits) return false;
  std::memcpy(out + at, fileName, fileLength * sizeof(WideChar));
  at += fileLength;
  // The stored name is read as little-endian 16-bit units, and an odd trailing byte is ignored;
  // bytes 3A 00 73 00 give ":s".
  size_t units = storedBytes / 2;
  size_t start = at;
  for (size_t i = 0; i < units; i++) {
    WideChar c = WideChar(storedName[2 * i] | (storedName[2 * i + 1] << 8));
    // The name ends at the first zero unit, even if stored bytes remain.
    if (c == 0) break;
    // A separator would let the stream name reach another path, so the whole name is rejected.
    if (c == '\\' || c == '/') return false;
    if (at + 1 >= outUnits) return false;
    out[at++] = c;
  }
  // An empty stored name, or one not starting with ':' (for example "s"), is rejected; on success
  // the result is terminated at `at`.
  if (at == start || out[start] != ':') return false;
  out[at] = 0;
  return true;
}

void restoreStream(ArchiveFile& archive, const char* name, const WideChar* nameW) {
  if (ntMajorVersion() == 0 || refusedForPassword(archive)) return;
  WideChar fileName[kNameUnits];
  if (nameW && nameW[0]) {
    std::memcpy(fileName, nameW, sizeof fileName);
    // Forces termination in case the copied units hold no zero.
    fileName[kNameUnits - 1] = 0;
  } else if (!ansiToWide(name, fileName, kNameUnits)) {
    // A failed conversion leaves an empty name, which the check below treats as a bad block.
    fileName[0] = 0;
  }
  WideChar streamW[kNameUnits];
  const GrowableArray<uint8_t>& stored = archive.subHeader.subData;
  // An unusable name is noted as a Crc status, and the block's data is never read.
  if (!fileName[0] || !buildStreamName(fileName, stored.data(), stored.size(), streamW, kNameUnits)) {
    archive.noteStatus(Status::Crc);
    return;
  }
  FoundFile found;
  bool exists = findSingle(name, nameW, found);
  bool readOnlyCleared = false;
  // Bit 0x01 (read-only) would block creating the stream. readOnlyCleared is true only when
  // clearing it worked, so only then is the attribute put back later.
  if (exists && (found.attributes & 0x01)) readOnlyCleared = setAttributes(name, nameW, found.attributes & ~1u);
  char streamA[kNameBytes];
  // The narrow form is left empty when conversion fails; createOrReport also gets the wide name.
  if (!wideToAnsi(streamW, streamA, sizeof streamA)) streamA[0] = 0;
  {
    // The inner scope ends the stream's DiskFile before the file itself is reopened to reset its
    // times.
    DiskFile stream;
    stream.report = archive.report;
    // closeFile is called only when the stream was created and its data was read in full.
    if (stream.createOrReport(streamA, streamW) && readSubBlockData(archive, nullptr, &stream)) stream.closeFile();
  }
  if (exists) {
    DiskFile file;
    // Writing the stream can change the file's times, so the three times found before the write
    // are set again.
    if (file.openFile(name, nameW, true, true)) {
      LocalTime creation = fromFileTime(found.rawCreation);
      LocalTime access = fromFileTime(found.rawAccess);
      LocalTime write = fromFileTime(found.rawWrite);
      file.setOpenFileTimes(&write, &creation, &access);
      file.closeFile();
    }
  }
  // Puts back the original attributes, read-only included.
  if (readOnlyCleared) setAttributes(name, nameW, found.attributes);
}
