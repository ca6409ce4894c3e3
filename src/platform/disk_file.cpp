/*
 * Implements DiskFile on top of the io* backend calls and adds a remembered position and length
 * that spare system calls, a failure kept once in `failure` and told through `report`, the write
 * retry a report may offer, and the diskFaults hooks. Every opened or created file enters
 * openFilesTable and leaves it when closed or destroyed, so closeAllFiles can close or delete
 * whatever is still open. While that sweep runs, closeAllActive is nonzero and a failed close
 * keeps its table entry and neither deletes nor reports.
 */
#include "platform/disk_file.h"

#include <cstring>

#include "platform/disk_io.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/message_ids.h"

DiskFile* openFilesTable[kOpenFilesTableSize];
int closeAllActive = 0;
DiskFaults diskFaults;

namespace {
// A read from a character device or pipe that fails with a large request is repeated once with
// this many bytes.
constexpr size_t kDeviceReadRetry = 20000;
}  // namespace

DiskFile::DiskFile()
    : handle(kInvalidHandle), newFile(false), allowDelete(true), report(nullptr), failure(Status::Ok), openShared(false),
      closeCount(0), knownPos_(-1), knownLength_(-1), trackPos_(false), readOnly_(false) {
  name[0] = 0;
  nameW[0] = 0;
}

void DiskFile::releaseOnDestruction() {
  if (handle != kInvalidHandle) {
    if (newFile && allowDelete)
      removeFile();
    else
      closeFile();
  }
  // Runs even when no handle was open, because a close that failed during closeAllFiles leaves the
  // entry behind with the handle already released.
  leaveOpenTable();  // the table never keeps a pointer to a destroyed object
}

void DiskFile::storeNames(const char* fileName, const WideChar* fileNameW) {
  if (fileNameW && fileNameW[0]) {
    wideCopyN(nameW, fileNameW, kNameUnits);
    nameW[kNameUnits - 1] = 0;
  } else {
    nameW[0] = 0;
  }
  if (fileName && fileName[0]) {
    // Skipped when the caller passes this object's own name, since strncpy must not copy a buffer
    // onto itself.
    if (fileName != name) {
      strncpy(name, fileName, sizeof name - 1);
      name[sizeof name - 1] = 0;
    }
  } else if (nameW[0]) {
    wideToAnsi(nameW, name, sizeof name);
  } else {
    name[0] = 0;
  }
}

// A reopened file that is already listed keeps its one slot instead of taking a second.
void DiskFile::enterOpenTable() {
  for (DiskFile*& entry : openFilesTable)
    if (entry == this) return;
  for (DiskFile*& entry : openFilesTable) {
    if (!entry) {
      entry = this;
      return;
    }
  }
  // All entries taken: the file is simply not listed.
}

void DiskFile::leaveOpenTable() {
  for (DiskFile*& entry : openFilesTable)
    if (entry == this) entry = nullptr;
}

bool DiskFile::openFile(const char* fileName, const WideChar* fileNameW, bool shared, bool update) {
  newFile = false;
  FileHandle opened = ioOpen(fileName, fileNameW, update, shared || openShared);
  if (opened == kInvalidHandle) return false;
  handle = opened;
  knownPos_ = 0;
  knownLength_ = -1;
  // Only a read-only open caches position and length; with update the length is asked for each
  // time.
  trackPos_ = readOnly_ = !update;
  storeNames(fileName, fileNameW);
  enterOpenTable();
  return true;
}

void DiskFile::fail(Status status, int messageId) {
  if (failure == Status::Ok) failure = status;
  if (report) report->errorLine(messageId, shownName());
}

bool DiskFile::openOrReport(const char* fileName, const WideChar* fileNameW) {
  if (openFile(fileName, fileNameW, false, false)) return true;
  if (report) report->errorLine(MsgCannotOpen, fileName && fileName[0] ? fileName : name);
  return false;
}

// The names are stored before the handle is checked so that createOrReport can put them in its
// message.
bool DiskFile::createFile(const char* fileName, const WideChar* fileNameW) {
  newFile = true;
  FileHandle created = ioCreate(fileName, fileNameW);
  handle = created;
  knownPos_ = 0;
  knownLength_ = -1;
  trackPos_ = true;
  readOnly_ = false;
  storeNames(fileName, fileNameW);
  if (created == kInvalidHandle) return false;
  enterOpenTable();
  return true;
}

bool DiskFile::createOrReport(const char* fileName, const WideChar* fileNameW) {
  if (createFile(fileName, fileNameW)) return true;
  if (report) {
    report->note(Status::Create);
    report->errorLine(MsgCannotCreate, name);
  }
  return false;
}

bool DiskFile::closeFile() {
  bool ok = true;
  if (handle != kInvalidHandle) {
    ok = ioClose(handle);
    if (diskFaults.closeFault && diskFaults.closeFault(*this)) ok = false;
    // Inside closeAllFiles a failed close keeps the file listed in the table.
    if (ok || closeAllActive == 0) leaveOpenTable();
    handle = kInvalidHandle;
    knownPos_ = knownLength_ = -1;
  }
  closeCount++;
  // During closeAllFiles a failed close neither deletes the file nor records a failure.
  if (!ok && closeAllActive == 0) {
    // A new file whose close failed may be cut short: it must not stay behind.
    if (newFile && allowDelete) deleteFileByName(name, nameW);
    fail(Status::Fatal, MsgCloseError);
  }
  return ok;
}

bool DiskFile::removeFile() {
  if (!allowDelete) return false;
  if (handle != kInvalidHandle) closeFile();
  return deleteFileByName(name, nameW);
}

int DiskFile::readDirect(void* buffer, size_t size) {
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  size_t got = 0;
  bool ok = !(diskFaults.readFault && diskFaults.readFault(*this)) && ioRead(handle, buffer, size, &got);
  if (ok) {
    if (knownPos_ >= 0) knownPos_ += int64_t(got);
    return int(got);
  }
  knownPos_ = -1;
  // A device or pipe that refused the large request gets one smaller attempt; the position stays
  // unknown afterwards.
  if (isDevice() && size > kDeviceReadRetry) {
    if (ioRead(handle, buffer, kDeviceReadRetry, &got)) return int(got);
  }
  return -1;
}

int DiskFile::readData(void* buffer, size_t size) {
  for (;;) {
    int n = readDirect(buffer, size);
    if (n != -1) return n;
    fail(Status::Fatal, MsgReadError);
    return -1;
  }
}

// Returns 0 both for a zero byte and for end of file or a read error, so the value alone cannot
// tell them apart.
uint8_t DiskFile::readFileByte() {
  uint8_t byte = 0;
  if (readData(&byte, 1) != 1) return 0;
  return byte;
}

bool DiskFile::writeData(const void* data, size_t size) {
  if (size == 0) return true;
  if (failure != Status::Ok) return false;
  for (;;) {
    size_t written = 0;
    bool ok;
    // A fault hook may let part of the buffer through before failing, imitating a short write.
    int64_t faultAt = diskFaults.writeFault ? diskFaults.writeFault(*this, size) : -1;
    if (faultAt >= 0) {
      size_t partial = size_t(faultAt) < size ? size_t(faultAt) : size;
      if (partial > 0) ioWrite(handle, data, partial, &written);
      ok = false;
    } else {
      ok = ioWrite(handle, data, size, &written);
    }
    if (ok) {
      if (knownPos_ >= 0) knownPos_ += int64_t(size);
      return true;
    }
    knownPos_ = -1;
    if (!report || !report->retryWrite(shownName())) {
      fail(Status::Write, MsgWriteError);
      return false;
    }
    // Retry: the whole buffer again, over the part that did get written.
    if (written > 0 && written < size && !seekTo(tell() - int64_t(written), SeekBegin)) return false;
  }
}

bool DiskFile::seekRaw(int64_t offset, SeekOrigin origin) {
  if (handle == kInvalidHandle) return true;
  // Example: offset -8 from the end of a 100-byte file becomes offset 92 from the beginning.
  if (offset < 0 && origin != SeekBegin) {
    int64_t base = origin == SeekCurrent ? tell() : fileLength();
    offset += base;
    origin = SeekBegin;
  }
  // A seek to the position already known is skipped, saving a system call.
  if (trackPos_ && knownPos_ >= 0 && origin == SeekBegin && offset == knownPos_) return true;
  int64_t position;
  bool ok = ioSeek(handle, offset, origin, &position);
  knownPos_ = ok && trackPos_ ? position : -1;
  return ok;
}

bool DiskFile::seekTo(int64_t offset, SeekOrigin origin) {
  if (seekRaw(offset, origin)) return true;
  fail(Status::Fatal, MsgSeekFailed);
  return false;
}

int64_t DiskFile::tell() {
  if (trackPos_ && knownPos_ >= 0 && handle != kInvalidHandle) return knownPos_;
  int64_t position;
  if (ioSeek(handle, 0, SeekCurrent, &position)) {
    if (trackPos_) knownPos_ = position;
    return position;
  }
  fail(Status::Fatal, MsgSeekFailed);
  return -1;
}

int64_t DiskFile::fileLength() {
  if (readOnly_ && knownLength_ >= 0 && handle != kInvalidHandle) return knownLength_;
  int64_t length;
  if (handle != kInvalidHandle && ioLength(handle, &length)) {
    if (readOnly_) knownLength_ = length;
    return length;
  }
  // Devices and pipes get no length from ioLength, so the end is sought and told instead, and
  // SavedPosition moves back when the scope ends.
  SavedPosition saved(*this);
  seekTo(0, SeekEnd);
  return tell();
}

bool DiskFile::truncateHere() { return ioTruncate(handle); }

bool DiskFile::flushToDisk() { return handle != kInvalidHandle && ioFlush(handle); }

// Without backend support the file is ended at `size` by seeking there and truncating; either way
// the position returns to the start.
void DiskFile::preallocate(int64_t size) {
  if (handle == kInvalidHandle) return;
  if (ioSetLength(handle, size)) {
    seekTo(0, SeekBegin);
    return;
  }
  if (seekRaw(size, SeekBegin)) {
    truncateHere();
    seekTo(0, SeekBegin);
  }
}

void DiskFile::setOpenFileTimes(const LocalTime* mtime, const LocalTime* ctime, const LocalTime* atime) {
  FileTime write = 0, creation = 0, access = 0;
  const FileTime* writeAt = nullptr;
  const FileTime* creationAt = nullptr;
  const FileTime* accessAt = nullptr;
  // A year of 0 marks the time as absent, so it is passed to the backend as null.
  if (mtime && mtime->year != 0) write = toFileTime(*mtime), writeAt = &write;
  if (ctime && ctime->year != 0) creation = toFileTime(*ctime), creationAt = &creation;
  if (atime && atime->year != 0) access = toFileTime(*atime), accessAt = &access;
  ioSetTimes(handle, creationAt, accessAt, writeAt);
}

bool DiskFile::setFileAttributes(uint32_t attributes) { return setAttributes(name, nameW, attributes); }

bool DiskFile::isDevice() { return handle != kInvalidHandle && ioIsDevice(handle); }

bool closeAllFiles() {
  // Raised for the sweep so closeFile keeps failed entries and skips its own delete and failure
  // handling.
  closeAllActive++;
  bool result = true;
  for (DiskFile*& entry : openFilesTable) {
    DiskFile* file = entry;
    if (!file) continue;
    file->report = nullptr;  // the run is ending: nothing more is said about its files
    // New files still being written are deleted and the others closed; an entry is cleared only on
    // success, so the table keeps the files that could not be closed.
    bool ok = file->newFile && file->allowDelete ? file->removeFile() : file->closeFile();
    if (ok)
      entry = nullptr;
    else
      result = false;
  }
  closeAllActive--;
  return result;
}

SavedPosition::SavedPosition(DiskFile& file) : file_(file), position_(file.tell()), closeCount_(file.closeCount) {}

SavedPosition::~SavedPosition() {
  if (file_.closeCount == closeCount_) file_.seekTo(position_, SeekBegin);
}
