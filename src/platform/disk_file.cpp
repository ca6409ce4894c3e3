#include "platform/disk_file.h"

#include <cstring>

#include "installer/errors.h"
#include "platform/disk_io.h"

DiskFile* openFilesTable[kOpenFilesTableSize];
int closeAllActive = 0;
DiskFaults diskFaults;

DiskFile::DiskFile()
    : handle(kInvalidHandle), newFile(false), allowDelete(true), reportErrors(true), openShared(false),
      closeCount(0) {
  name[0] = 0;
  nameW[0] = 0;
}
DiskFile::~DiskFile() {}
bool DiskFile::openFile(const char*, const WideChar*, bool, bool) { return false; }
bool DiskFile::openOrReport(const char*, const WideChar*) { return false; }
bool DiskFile::createFile(const char*, const WideChar*) { return false; }
bool DiskFile::createOrReport(const char*, const WideChar*) { return false; }
bool DiskFile::closeFile() { return true; }
bool DiskFile::removeFile() { return false; }
int DiskFile::readData(void*, size_t) { return -1; }
int DiskFile::readDirect(void*, size_t) { return -1; }
uint8_t DiskFile::readFileByte() { return 0; }
void DiskFile::writeData(const void*, size_t) {}
bool DiskFile::seekRaw(int64_t, SeekOrigin) { return true; }
void DiskFile::seekTo(int64_t, SeekOrigin) {}
int64_t DiskFile::tell() { return -1; }
int64_t DiskFile::fileLength() { return 0; }
bool DiskFile::truncateHere() { return false; }
void DiskFile::preallocate(int64_t) {}
void DiskFile::setOpenFileTimes(const LocalTime*, const LocalTime*, const LocalTime*) {}
bool DiskFile::setFileAttributes(uint32_t) { return false; }
bool DiskFile::isDevice() { return false; }
void DiskFile::storeNames(const char*, const WideChar*) {}
void DiskFile::enterOpenTable() {}
void DiskFile::leaveOpenTable() {}
bool closeAllFiles() { return true; }
SavedPosition::SavedPosition(DiskFile& file) : file_(file), position_(0), closeCount_(file.closeCount) {}
SavedPosition::~SavedPosition() {}
