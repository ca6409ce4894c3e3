#pragma once
#include <cstdint>

#include "archive/platform_api.h"
#include "platform/growable_array.h"
#include "platform/wide.h"

// Block types of the archive format.
enum BlockType : uint8_t {
  BlockMain = 0x73,
  BlockFile = 0x74,
  BlockOldComment = 0x75,
  BlockOldAuthenticity = 0x76,
  BlockSignature = 0x79,
  BlockService = 0x7A,
  BlockEnd = 0x7B,
};

// Main header flags.
enum : uint16_t {
  MainVolume = 0x0001,
  MainOldComment = 0x0002,
  MainSolid = 0x0008,
  MainNewNumbering = 0x0010,
  MainEncryptedHeaders = 0x0080,
  MainEncryptVersion = 0x0200,
};

// File and service sub-block flags.
enum : uint16_t {
  FileContinuedFrom = 0x0001,
  FileContinuedIn = 0x0002,
  FileEncrypted = 0x0004,
  FileInlineComment = 0x0008,
  FileSolid = 0x0010,
  FileDirectoryMask = 0x00E0,
  FileLargeSizes = 0x0100,
  FileUnicodeName = 0x0200,
  FileSalt = 0x0400,
  FileVersionName = 0x0800,
  FileExtendedTimes = 0x1000,
  BlockHasDataSize = 0x8000,  // on blocks of unknown type
};

// End-of-archive flags.
enum : uint16_t { EndNextVolume = 0x0001, EndHasValue32 = 0x0002, EndZeroTail = 0x0004, EndHasValue16 = 0x0008 };

constexpr uint8_t kMethodStored = 0x30;
constexpr int kMarkerSize = 7;
constexpr int kMainHeaderSize = 13;

struct BlockHeader {
  uint16_t checkValue;
  uint8_t type;
  uint16_t flags;
  uint16_t headerSize;
};

struct MainHeader {
  uint16_t checkValue;
  uint8_t type;
  uint16_t flags;
  uint16_t headerSize;
  uint16_t reservedWord;
  uint32_t reservedDword;
  uint8_t encryptVersion;
};

// A file header (type 0x74) or a service sub-block header (type 0x7A).
struct FileHeader {
  uint16_t checkValue;
  uint8_t type;
  uint16_t flags;
  uint16_t headerSize;
  uint64_t packedSize;
  uint64_t unpackedSize;
  uint8_t hostOs;
  uint32_t fileCrc;
  uint32_t dosTime;
  uint8_t unpackVersion;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;  // file attributes, or the sub-block flags
  char name[kNameBytes];
  WideChar nameW[kNameUnits];
  GrowableArray<uint8_t> subData;
  uint8_t salt[8];
  LocalTime mtime;
  LocalTime ctime;
  LocalTime atime;
  LocalTime arctime;
  bool longName;  // the stored name has 1024 characters or more: never extracted
};

struct EndHeader {
  uint16_t checkValue;
  uint8_t type;
  uint16_t flags;
  uint16_t headerSize;
  uint32_t endValue32;
  uint16_t endValue16;
};

inline bool isDirectoryEntry(const FileHeader& h) { return (h.flags & FileDirectoryMask) == FileDirectoryMask; }
inline bool isVolumeLabel(const FileHeader& h) { return h.hostOs <= 2 && (h.attributes & 0x08); }
// Entries of other host systems carry no usable attributes: give them plain folder or file ones.
inline void convertAttributes(FileHeader& h) {
  if (h.hostOs >= 3) h.attributes = isDirectoryEntry(h) ? 0x10 : 0x20;
}
