#include "platform/elevation.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/staged_file.h"
#include "platform/wide.h"

bool probeNameIn(const char* existing, char* probe) {
  // A name inside the folder, whose folder part makeStagedName keeps.
  char inside[kNameBytes];
  size_t n = strlen(existing);
  if (n + 3 > sizeof inside) return false;
  memcpy(inside, existing, n);
  if (n == 0 || !isSeparator(existing[n - 1])) inside[n++] = '\\';
  inside[n++] = 'x';
  inside[n] = 0;
  WideChar unusedW[kNameUnits];
  return makeStagedName(inside, nullptr, probe, unusedW);
}

WriteAccess probeWriteAccess(const char* folder) {
  if (!folder[0]) return WriteAccess::Unknown;
  char path[kNameBytes];
  fullPathOf(folder, path);
  bool makeFolder = false;
  // Up to the nearest folder that exists: the one whose rights decide.
  while (!isFolderAttr(getAttributes(path, nullptr))) {
    if (pathExists(path, nullptr)) return WriteAccess::Unknown;  // a file stands in the way
    size_t before = strlen(path);
    cutNameFromPath(path);
    if (!path[0] || strlen(path) >= before) return WriteAccess::Unknown;
    makeFolder = true;
  }
  return probeEntryIn(path, makeFolder);
}
