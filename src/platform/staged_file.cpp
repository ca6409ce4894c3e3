#include "platform/staged_file.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/interrupt.h"
#include "platform/path_names.h"

namespace {
constexpr char kStagedPrefix[] = "__kiv_";
constexpr char kStagedSuffix[] = ".tmp";
constexpr char kStagedMask[] = "__kiv_*.tmp";
uint32_t stagedSequence = 0;

const WideChar* wideOrNull(const WideChar* w) { return w && w[0] ? w : nullptr; }

// Copies the folder part of path and appends part; false when it does not fit.
bool joinFolderPart(const char* path, const char* part, char* out) {
  size_t folder = size_t(nameStart(path) - path);
  if (folder + std::strlen(part) >= size_t(kNameBytes)) return false;
  std::memcpy(out, path, folder);
  std::strcpy(out + folder, part);
  return true;
}

bool joinFolderPartW(const WideChar* path, const char* part, WideChar* out) {
  size_t folder = size_t(nameStartW(path) - path);
  size_t length = std::strlen(part);
  if (folder + length >= size_t(kNameUnits)) return false;
  std::memcpy(out, path, folder * sizeof(WideChar));
  for (size_t i = 0; i < length; i++) out[folder + i] = WideChar(uint8_t(part[i]));
  out[folder + length] = 0;
  return true;
}

// Reads a decimal number of at most 10 digits; the position after it, or null.
const char* readNumber(const char* p, uint32_t* value) {
  uint64_t v = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) {
    if (digits == 10) return nullptr;
    v = v * 10 + uint64_t(*p - '0');
  }
  if (digits == 0 || v > 0xFFFFFFFFu) return nullptr;
  *value = uint32_t(v);
  return p;
}
}  // namespace

bool makeStagedName(const char* finalName, const WideChar* finalNameW, char* temp, WideChar* tempW) {
  char part[48];
  formatText(part, int(sizeof part), "%s%u_%u%s", kStagedPrefix, unsigned(currentProcessId()), unsigned(++stagedSequence),
             kStagedSuffix);
  if (!joinFolderPart(finalName, part, temp)) return false;
  tempW[0] = 0;
  if (finalNameW && finalNameW[0] && !joinFolderPartW(finalNameW, part, tempW)) return false;
  return true;
}

bool parseStagedName(const char* namePart, uint32_t* processId) {
  if (std::strncmp(namePart, kStagedPrefix, sizeof kStagedPrefix - 1) != 0) return false;
  uint32_t sequence;
  const char* p = readNumber(namePart + sizeof kStagedPrefix - 1, processId);
  if (!p || *p != '_') return false;
  p = readNumber(p + 1, &sequence);
  return p && std::strcmp(p, kStagedSuffix) == 0;
}

void removeStagedLeftovers(const char* name, const WideChar* nameW) {
  DirScan scan;
  if (nameW && nameW[0] && !joinFolderPartW(nameW, kStagedMask, scan.maskW)) return;
  char mask[kNameBytes];
  if (!joinFolderPart(name, kStagedMask, mask)) return;
  scan.setMask(mask);
  uint32_t self = currentProcessId();
  FoundFile found;
  while (scan.next(found)) {
    uint32_t processId;
    if (found.isFolder || !parseStagedName(nameStart(found.name), &processId)) continue;
    // A live process may still be writing it; this process has none open in a folder it has
    // not written into yet.
    if (processId != self && processIsRunning(processId)) continue;
    if (found.attributes & kAttrReadOnly) clearAttributes(found.name, wideOrNull(found.nameW));
    deleteFileByName(found.name, wideOrNull(found.nameW));
  }
}

StagedFile::StagedFile() : staged_(false) {
  finalName_[0] = 0;
  finalNameW_[0] = 0;
}

StagedFile::~StagedFile() {
  if (staged_ && newFile) discard();
}

bool StagedFile::createFor(const char* finalName, const WideChar* finalNameW) {
  formatText(finalName_, int(sizeof finalName_), "%s", finalName);
  finalNameW_[0] = 0;
  if (finalNameW && finalNameW[0]) {
    wideCopyN(finalNameW_, finalNameW, kNameUnits);
    finalNameW_[kNameUnits - 1] = 0;
  }
  staged_ = false;
  if (!systemAcceptsName(finalName_, wideOrNull(finalNameW_))) return false;
  char temp[kNameBytes];
  WideChar tempW[kNameUnits];
  if (needsDirectOutput(finalName_, wideOrNull(finalNameW_)) || !makeStagedName(finalName_, finalNameW_, temp, tempW))
    return createFile(finalName_, wideOrNull(finalNameW_));
  setInterruptRemoval(temp, wideOrNull(tempW));  // armed before the file exists: never missed
  if (!createFile(temp, wideOrNull(tempW))) {
    clearInterruptRemoval();
    return false;
  }
  staged_ = true;
  adoptFileTraits(handle, finalName_, wideOrNull(finalNameW_));
  return true;
}

bool StagedFile::commit(uint32_t attributes) {
  if (!staged_) {
    if (!closeFile()) return false;
    setFileAttributes(attributes);
    return true;
  }
  const WideChar* finalW = wideOrNull(finalNameW_);
  uint32_t earlier = getAttributes(finalName_, finalW);
  // The earlier file is only given up for data that has reached the disk.
  if (earlier != kInvalidAttributes) flushToDisk();
  if (!closeFile()) {  // said, and the file cut short is gone
    discard();
    return false;
  }
  setFileAttributes(attributes);
  bool moved = moveOverFile(name, wideOrNull(nameW), finalName_, finalW);
  if (!moved && earlier != kInvalidAttributes && !isFolderAttr(earlier)) {
    // A read-only (on Windows also hidden or system) file refuses to be replaced.
    clearAttributes(finalName_, finalW);
    moved = moveOverFile(name, wideOrNull(nameW), finalName_, finalW);
    if (!moved) setAttributes(finalName_, finalW, earlier);
  }
  if (!moved) {
    discard();
    return false;
  }
  clearInterruptRemoval();
  newFile = false;
  staged_ = false;
  return true;
}

void StagedFile::discard() {
  if (isOpen()) closeFile();
  clearAttributes(name, wideOrNull(nameW));  // a read-only file cannot be deleted on Windows
  deleteFileByName(name, wideOrNull(nameW));
  clearInterruptRemoval();
  newFile = false;
  staged_ = false;
}
