#pragma once
#include <cstdint>

#include "platform/file_time.h"
#include "platform/wide.h"

// Folders, attributes, times and folder scans. Every name comes twice: ANSI and an optional wide
// form. The wide form is used when ntMajorVersion() is not 0 and the wide name is not empty;
// otherwise the ANSI name. (Linux: ntMajorVersion() is 0, the ANSI name is UTF-8, '\' becomes '/'.)

// The major version of an NT-family system, else 0. Fetched once.
int ntMajorVersion();

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// One entry of a folder scan.
struct FoundFile {
  char name[1024];       // the folder part of the mask followed by the found name
  WideChar nameW[1024];  // empty when the name is plain ASCII
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;  // makeDosTime(mtime)
  bool isFolder;
  LocalTime mtime, ctime, atime;
  char shortName[1024];  // the 8.3 alias (empty where the system has none)
  FileTime rawCreation, rawAccess, rawWrite;
  bool scanError;  // the last step failed for another reason than "nothing (more) found"
};

// An open folder scan over a mask such as "dir\*.txt". Entries "." and ".." are skipped.
class DirScan {
 public:
  DirScan();
  ~DirScan();
  DirScan(const DirScan&) = delete;
  DirScan& operator=(const DirScan&) = delete;

  // Stores the mask; maskW is made from it when it is empty (set maskW first for a wide mask).
  // Meant for one mask per scan object.
  void setMask(const char* newMask);
  bool next(FoundFile& found);

  char mask[1024];
  WideChar maskW[1024];
  bool firstCall;
  intptr_t searchHandle;  // platform search state; -1 when none
};

// Looks up one name (no wildcards: false at once).
bool findSingle(const char* mask, const WideChar* maskW, FoundFile& found);

// 0 created (attributes set), 2 a parent is missing, 1 any other failure (also: already exists).
int makeFolder(const char* name, const WideChar* nameW, uint32_t attributes);
// Creates every folder along path; skipLast leaves out the last part (the file name).
void makeFolderPath(const char* path, const WideChar* pathW, bool skipLast);
bool pathExists(const char* name, const WideChar* nameW);
uint32_t getAttributes(const char* name, const WideChar* nameW);
bool setAttributes(const char* name, const WideChar* nameW, uint32_t attributes);
bool clearAttributes(const char* name, const WideChar* nameW);
inline bool isFolderAttr(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
bool deleteFileByName(const char* name, const WideChar* nameW);
// The full path of the ANSI name; name unchanged when that fails.
void fullPathOf(const char* name, char* out);

// Sets the present times (null or year 0: left alone) of an existing file or folder; a read-only
// file keeps its attributes (also when the times cannot be set). nameW, when given and not empty,
// is used on the NT family.
void setTimes(const char* name, const LocalTime* lastWrite, const LocalTime* creation,
              const LocalTime* lastAccess, const WideChar* nameW = nullptr);
