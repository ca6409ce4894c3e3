#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_time.h"
#include "platform/run_report.h"
#include "platform/status.h"
#include "platform/wide.h"

// The one file object of the system. A failed read, seek, close or write (after the retry the
// report may offer) is said through `report`, when one is given, and kept in `failure`: the first
// such failure stops the work with this file, and the caller returns it as its status. Every open
// file is listed in a process-wide table so that an ending run can close them all and delete the
// output files still being written.

enum SeekOrigin : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

using FileHandle = intptr_t;  // a Windows HANDLE or a POSIX descriptor
constexpr FileHandle kInvalidHandle = -1;

class DiskFile {
 public:
  DiskFile();
  // A valid handle of a new file (createFile) is removed, any other closed. Defined here so that
  // code built with type information (tests) and the core built without it link together.
  virtual ~DiskFile() { releaseOnDestruction(); }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file for reading (and writing with update); shares reading, and writing
  // when shared or openShared. nameW may be null. newFile is cleared either way.
  bool openFile(const char* fileName, const WideChar* fileNameW = nullptr, bool shared = false,
                bool update = false);
  // openFile; on failure "Cannot open %s" and false (no status noted).
  bool openOrReport(const char* fileName, const WideChar* fileNameW = nullptr);
  // Creates (or replaces) a file for reading and writing; newFile is set. The names are stored
  // also when the create fails.
  bool createFile(const char* fileName, const WideChar* fileNameW = nullptr);
  // createFile; on failure "Cannot create %s" and Status::Create noted.
  bool createOrReport(const char* fileName, const WideChar* fileNameW = nullptr);
  // True when there was nothing to close. A new file whose close fails is deleted.
  bool closeFile();
  // Closes and deletes the file by its names; false when allowDelete is off or the delete fails.
  bool removeFile();

  // Count read (0 at the end of the file) or -1.
  int readData(void* buffer, size_t size);
  int readDirect(void* buffer, size_t size);
  uint8_t readFileByte();
  // Writes all bytes (offering a retry after a failure); false when they were not written.
  bool writeData(const void* data, size_t size);

  // A negative offset from the current position or the end is made absolute first. True when
  // no file is open.
  bool seekRaw(int64_t offset, SeekOrigin origin);
  bool seekTo(int64_t offset, SeekOrigin origin = SeekBegin);
  int64_t tell();
  // The length; the position stays where it was.
  int64_t fileLength();
  // The file ends at the current position.
  bool truncateHere();
  // Waits until the data written so far is on the disk.
  bool flushToDisk();
  // Gives the file its final size up front and returns to its start.
  void preallocate(int64_t size);
  // Each time is set when given and its year is not 0.
  void setOpenFileTimes(const LocalTime* mtime, const LocalTime* ctime, const LocalTime* atime);
  bool setFileAttributes(uint32_t attributes);
  // A character device or a pipe.
  bool isDevice();
  bool isOpen() const { return handle != kInvalidHandle; }
  // The name the error reports show: the file's own name, or the name it is written for.
  virtual const char* shownName() const { return name; }

  FileHandle handle;
  char name[1024];
  WideChar nameW[1024];
  bool newFile;
  bool allowDelete;
  RunReport* report;  // null: failures are only kept in `failure`
  Status failure;     // the first read, write, seek or close failure; Ok while there was none
  bool openShared;
  uint32_t closeCount;

 private:
  // The position as the reads, writes and seeks left it (-1: ask the system), for files opened
  // for reading only and files created: an archive is walked with a tell and a seek per block,
  // most of them to where the file already is. The length of a file opened for reading only
  // is asked for once.
  int64_t knownPos_;
  int64_t knownLength_;
  bool trackPos_;
  bool readOnly_;

  void releaseOnDestruction();
  void storeNames(const char* fileName, const WideChar* fileNameW);
  void enterOpenTable();
  void leaveOpenTable();
  void fail(Status status, int messageId);
};

// Closes every file of the table; new files are deleted. False when one could not be closed.
bool closeAllFiles();

constexpr int kOpenFilesTableSize = 256;
extern DiskFile* openFilesTable[kOpenFilesTableSize];
extern int closeAllActive;

// Remembers a file's position and returns to it at the end of the scope, unless the file was
// closed in between (closeCount changed).
class SavedPosition {
 public:
  explicit SavedPosition(DiskFile& file);
  ~SavedPosition();
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  DiskFile& file_;
  int64_t position_;
  uint32_t closeCount_;
};

// Test seam: fault injection into the platform calls of DiskFile. A hook left null has no
// effect. writeFault returns -1 to let the write happen, or the number of bytes to write before
// the call fails. readFault and closeFault return true to make the call fail (a failed close
// still releases the handle).
struct DiskFaults {
  int64_t (*writeFault)(const DiskFile& file, size_t size) = nullptr;
  bool (*readFault)(const DiskFile& file) = nullptr;
  bool (*closeFault)(const DiskFile& file) = nullptr;
};
extern DiskFaults diskFaults;
