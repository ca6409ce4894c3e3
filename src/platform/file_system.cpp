#include "platform/file_system.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/file_system_backend.h"
#include "platform/path_names.h"

void DirScan::setMask(const char* newMask) {
  strncpy(mask, newMask, sizeof mask - 1);
  mask[sizeof mask - 1] = 0;
  if (maskW[0] == 0) ansiToWide(mask, maskW, kNameUnits);
  firstCall = true;
}

bool pathExists(const char* name, const WideChar* nameW) {
  return getAttributes(name, nameW) != kInvalidAttributes;
}

bool clearAttributes(const char* name, const WideChar* nameW) { return setAttributes(name, nameW, 0); }

// Walks the form of the path that reaches the system (the wide one on the NT family, else the
// ANSI one), so a folder is never made from a prefix cut inside a character.
void makeFolderPath(const char* path, const WideChar* pathW, bool skipLast) {
  char prefix[kNameBytes];
  if (useWideName(pathW)) {
    WideChar prefixW[kNameUnits];
    const char* ansi = path ? path : "";
    const char* ansiAt = ansi;  // one ANSI character per wide unit
    int ansiChars = 0;          // characters of the ANSI path stepped over so far
    for (int i = 0; pathW[i] && i < kNameUnits; i++) {
      if (isFolderStep(pathW[i])) {
        memcpy(prefixW, pathW, size_t(i) * sizeof(WideChar));
        prefixW[i] = 0;
        if (ansiChars == i) {
          size_t n = size_t(ansiAt - ansi);
          memcpy(prefix, ansi, n);
          prefix[n] = 0;
        } else {
          wideToAnsi(prefixW, prefix, kNameBytes);  // the ANSI path ended before the wide one
        }
        makeFolder(prefix, prefixW, 0);
      }
      if (*ansiAt) {
        ansiAt = nextCharMb(ansiAt);
        ansiChars++;
      }
    }
  } else if (path) {
    for (const char* p = path; *p && p - path < kNameBytes; p = nextCharMb(p)) {
      if (isFolderStep(*p)) {
        size_t n = size_t(p - path);
        memcpy(prefix, path, n);
        prefix[n] = 0;
        makeFolder(prefix, nullptr, 0);
      }
    }
  }
  if (skipLast) return;
  if (useWideName(pathW)) {
    size_t n = wideLength(pathW);
    if (n > 0 && isSeparator(pathW[n - 1])) return;
  } else if (path && isSeparator(*lastCharOf(path))) {
    return;
  }
  makeFolder(path, pathW, 0);
}

void setTimes(const char* name, const LocalTime* lastWrite, const LocalTime* creation, const LocalTime* lastAccess,
              const WideChar* nameW) {
  if (!timesSupported()) return;
  uint32_t attributes = getAttributes(name, nameW);
  bool cleared = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
  if (cleared) clearAttributes(name, nameW);
  FileTime write = 0, creationTime = 0, access = 0;
  const FileTime* writeAt = nullptr;
  const FileTime* creationAt = nullptr;
  const FileTime* accessAt = nullptr;
  if (lastWrite && lastWrite->year != 0) write = toFileTime(*lastWrite), writeAt = &write;
  if (creation && creation->year != 0) creationTime = toFileTime(*creation), creationAt = &creationTime;
  if (lastAccess && lastAccess->year != 0) access = toFileTime(*lastAccess), accessAt = &access;
  setTimesByName(name, nameW, creationAt, accessAt, writeAt);
  // Put a read-only file's attributes back also when the times could not be set.
  if (cleared) setAttributes(name, nameW, attributes);
}
