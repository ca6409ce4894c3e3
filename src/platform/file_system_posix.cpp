// Linux backend: names reach the system in their ANSI (UTF-8) form with '/' separators; the
// read-only attribute maps to the write bits, the folder attribute to the file type.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/file_system_backend.h"
#include "platform/memory.h"
#include "platform/path_names.h"
#include "platform/posix_path.h"

namespace {
// Attribute value reported when no other attribute applies; see attributesOf.
constexpr uint32_t kAttrNormal = 0x80;
// File times count 100-nanosecond units, so one second is ten million units.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Converts a Unix timespec to a file time by moving the seconds to the 1601 epoch and dropping
// nanoseconds below 100; 0 seconds and 0 nanoseconds give 116444736000000000.
FileTime fileTimeOf(const timespec& ts) {
  return FileTime((int64_t(ts.tv_sec) + kSecondsFrom1601To1970) * kUnitsPerSecond + ts.tv_nsec / 100);
}

// Inverse of fileTimeOf, with nanoseconds in steps of 100.
timespec timespecOf(FileTime t) {
  int64_t units = int64_t(t) - kSecondsFrom1601To1970 * kUnitsPerSecond;
  int64_t seconds = units / kUnitsPerSecond, rest = units % kUnitsPerSecond;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing
  // one second keeps tv_nsec in 0..999999999. When units is -1, seconds becomes -1 and tv_nsec
  // 999999900.
  if (rest < 0) rest += kUnitsPerSecond, seconds--;
  timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

// A folder gives the folder attribute, and a mode with no write bit for owner, group or others
// adds read-only; with neither, the result is kAttrNormal rather than 0.
uint32_t attributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  return attributes ? attributes : kAttrNormal;
}

// The process umask can only be read by setting it, so the first call sets it to 0 and restores
// the old value at once. The result is cached, with mode_t(-1) marking the not-yet-read state.
mode_t creationMask() {
  static mode_t mask = mode_t(-1);
  if (mask == mode_t(-1)) {
    mask = umask(0);
    umask(mask);
  }
  return mask;
}

// Windows masks: '*' any run, '?' one character; "*.*" matches every name.
bool maskMatches(const char* mask, const char* name) {
  // Matching remembers the last '*' seen and, on a mismatch, retries the text after that star one
  // name character later. So 'a*c' against 'abc' first fails at 'b', then matches 'c' to 'c'.
  // Characters other than '*' and '?' compare byte for byte, case included.
  if (strcmp(mask, "*.*") == 0) mask = "*";
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || *mask == *name) {
      mask++;
      name++;
    } else if (starMask) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') mask++;
  // Once the name is used up, only trailing stars may remain in the mask.
  return *mask == 0;
}

// State of one open listing, kept in DirScan::searchHandle as a pointer; -1 there means none is
// open.
struct Scan {
  DIR* dir;
  char folder[kNameBytes];  // the native folder ("." for the current one)
};

// Fills found for the entry `entryName` found by searching `searchName`.
void fillFound(FoundFile& found, const char* searchName, const char* entryName, const struct stat& st) {
  // The found name keeps the folder part of the search name as written, then the entry name, cut
  // so that the whole fits in found.name with its terminator.
  size_t folderLength = size_t(nameStart(searchName) - searchName);
  size_t entryLength = strlen(entryName);
  if (folderLength + entryLength >= sizeof found.name) entryLength = sizeof found.name - 1 - folderLength;
  memcpy(found.name, searchName, folderLength);
  memcpy(found.name + folderLength, entryName, entryLength);
  found.name[folderLength + entryLength] = 0;
  ansiToWide(found.name, found.nameW, kNameUnits);
  // The wide name is kept only for names that are not plain ASCII.
  if (isPlainAscii(found.name)) found.nameW[0] = 0;
  // Folders report size 0.
  found.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  found.attributes = attributesOf(st);
  found.isFolder = isFolderAttr(found.attributes);
  found.shortName[0] = 0;
  // Linux keeps no settable creation time: the last-write time stands in for it.
  found.rawWrite = fileTimeOf(st.st_mtim);
  found.rawAccess = fileTimeOf(st.st_atim);
  found.rawCreation = found.rawWrite;
  // The broken-down times are local times derived from the raw UTC file times; dosTime follows the
  // local write time.
  found.mtime = fromFileTime(found.rawWrite);
  found.ctime = fromFileTime(found.rawCreation);
  found.atime = fromFileTime(found.rawAccess);
  found.dosTime = makeDosTime(found.mtime);
}

// The ANSI mask is used when set; otherwise the wide mask is converted into buffer, which must
// hold kNameBytes.
const char* searchNameOf(const DirScan& scan, char* buffer) {
  if (scan.mask[0]) return scan.mask;
  wideToAnsi(scan.maskW, buffer, kNameBytes);
  return buffer;
}
}  // namespace

// No NT version here, so useWideName is always false and every name reaches the system in its ANSI
// form.
int ntMajorVersion() { return 0; }

bool useWideName(const WideChar*) { return false; }
bool timesSupported() { return true; }
bool isFolderStep(int ch) { return ch == '\\' || ch == '/'; }

// -1 in searchHandle means no listing is open.
DirScan::DirScan() : firstCall(true), searchHandle(-1) {
  mask[0] = 0;
  maskW[0] = 0;
}

// Frees the Scan still open, if any.
DirScan::~DirScan() {
  if (searchHandle != -1) {
    Scan* scan = reinterpret_cast<Scan*>(searchHandle);
    closedir(scan->dir);
    freeMemory(scan);
  }
}

bool DirScan::next(FoundFile& found) {
  found.scanError = false;
  // With no mask set there is nothing to list.
  if (mask[0] == 0 && maskW[0] == 0) return false;
  char converted[kNameBytes];
  const char* searchName = searchNameOf(*this, converted);
  if (firstCall && searchHandle != -1) {  // a new mask starts a new search
    Scan* old = reinterpret_cast<Scan*>(searchHandle);
    closedir(old->dir);
    freeMemory(old);
    searchHandle = -1;
  }
  // The native path is split at its last '/'. With no slash the current folder is listed, with
  // only a leading slash the root, and otherwise the part before the slash; the pattern is the
  // name part of searchName.
  if (firstCall) {
    char native[kNameBytes];
    if (!nativePath(searchName, nullptr, native, sizeof native)) return false;
    Scan* scan = static_cast<Scan*>(tryAllocate(sizeof(Scan)));
    if (!scan) return false;  // as a folder that cannot be listed
    char* slash = strrchr(native, '/');
    if (!slash) {
      strcpy(scan->folder, ".");
    } else if (slash == native) {
      strcpy(scan->folder, "/");
    } else {
      *slash = 0;
      strcpy(scan->folder, native);
    }
    scan->dir = opendir(scan->folder);
    if (!scan->dir) {
      // A missing folder, or a path part that is not a folder, is an empty result; any other open
      // failure is reported as a scan error.
      if (errno != ENOENT && errno != ENOTDIR) found.scanError = true;
      freeMemory(scan);
      return false;
    }
    searchHandle = reinterpret_cast<intptr_t>(scan);
  }
  // A later call after a failed first one finds no open listing.
  if (searchHandle == -1) return false;
  Scan* scan = reinterpret_cast<Scan*>(searchHandle);
  const char* pattern = nameStart(searchName);
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell them
    // apart.
    errno = 0;
    dirent* entry = readdir(scan->dir);
    if (!entry) {
      if (errno != 0) found.scanError = true;
      return false;
    }
    const char* entryName = entry->d_name;
    if (strcmp(entryName, ".") == 0 || strcmp(entryName, "..") == 0) continue;
    if (!maskMatches(pattern, entryName)) continue;
    char entryPath[2 * kNameBytes];
    snprintf(entryPath, sizeof entryPath, "%s/%s", scan->folder, entryName);
    struct stat st;
    // stat follows links; when that fails, as for a link to nothing, lstat describes the link
    // itself. Entries that neither call can describe are skipped.
    if (stat(entryPath, &st) != 0 && lstat(entryPath, &st) != 0) continue;
    fillFound(found, searchName, entryName, st);
    // firstCall turns false only after a match, so after a call that matched nothing the next call
    // starts the listing over.
    firstCall = false;
    return true;
  }
}

// Looks up one exact name; masks with wildcards are refused and leave scanError false.
bool findSingle(const char* mask, const WideChar* maskW, FoundFile& found) {
  found.scanError = false;
  if (hasWildcards(mask, maskW)) return false;
  char converted[kNameBytes];
  const char* searchName = mask;
  if (!searchName || !searchName[0]) {
    if (!maskW || !maskW[0]) return false;
    wideToAnsi(maskW, converted, kNameBytes);
    searchName = converted;
  }
  char native[kNameBytes];
  if (!nativePath(searchName, nullptr, native, sizeof native)) return false;
  struct stat st;
  if (stat(native, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) found.scanError = true;
    return false;
  }
  // The entry name is the name part of the search name itself, so found.name equals the search
  // name, cut to fit.
  fillFound(found, searchName, nameStart(searchName), st);
  return true;
}

// Returns 0 on success, 2 when a part of the path is missing or not a folder, and 1 for any other
// failure.
int makeFolder(const char* name, const WideChar* nameW, uint32_t attributes) {
  char native[kNameBytes];
  if (!nativePath(name, nameW, native, sizeof native)) return 1;
  // Mode 0777 is narrowed by the process umask.
  if (mkdir(native, 0777) != 0) return (errno == ENOENT || errno == ENOTDIR) ? 2 : 1;
  // The result of setting the attributes does not change the return value.
  setAttributes(name, nameW, attributes);
  return 0;
}

// Returns kInvalidAttributes when the name cannot be converted, is empty, or cannot be stat'ed.
uint32_t getAttributes(const char* name, const WideChar* nameW) {
  char native[kNameBytes];
  struct stat st;
  if (!nativePath(name, nameW, native, sizeof native) || !native[0] || stat(native, &st) != 0)
    return kInvalidAttributes;
  return attributesOf(st);
}

bool setAttributes(const char* name, const WideChar* nameW, uint32_t attributes) {
  char native[kNameBytes];
  struct stat st;
  if (!nativePath(name, nameW, native, sizeof native) || !native[0] || stat(native, &st) != 0) return false;
  // Only the read-only attribute has an effect. Setting it clears every write bit; clearing it on
  // a mode with no write bit adds the write bits the umask allows, so with umask 022 only the
  // owner bit (0200) comes back. A mode that already has a write bit is left as it is.
  mode_t mode = st.st_mode & 07777;
  mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
  if (attributes & kAttrReadOnly) {
    mode &= ~writeBits;
  } else if ((mode & writeBits) == 0) {
    mode |= writeBits & ~creationMask();
  }
  // No chmod when the permission bits would not change.
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(native, mode) == 0;
}

bool deleteFileByName(const char* name, const WideChar* nameW) {
  char native[kNameBytes];
  if (!nativePath(name, nameW, native, sizeof native) || !native[0]) return false;
  struct stat st;
  // lstat is used, so a link to a folder is unlinked like a file while a real folder is refused.
  if (lstat(native, &st) == 0 && S_ISDIR(st.st_mode)) return false;  // files only
  return unlink(native) == 0;
}

// On any failure out gets a copy of name; when out is name itself it is left untouched.
void fullPathOf(const char* name, char* out) {
  char joined[2 * kNameBytes];
  char native[kNameBytes];
  if (!name[0] || !nativePath(name, nullptr, native, sizeof native)) {
    if (out != name) formatText(out, kNameBytes, "%s", name);
    return;
  }
  // Relative paths are joined to the current folder.
  if (native[0] == '/') {
    strcpy(joined, native);
  } else {
    char cwd[kNameBytes];
    if (!getcwd(cwd, sizeof cwd)) {
      if (out != name) formatText(out, kNameBytes, "%s", name);
      return;
    }
    snprintf(joined, sizeof joined, "%s/%s", cwd, native);
  }
  // Drop "." components and resolve ".." ones, as the system's full-path call does.
  char result[2 * kNameBytes];
  size_t length = 0;
  const char* p = joined;
  while (*p) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end && *end != '/') end++;
    size_t n = size_t(end - p);
    if (n == 0) break;
    // A '.' component is skipped, and '..' removes the last component written, staying at the root
    // when there is none. For example, '/home/u' joined with 'a/../b/./c/' yields '/home/u/b/c/'.
    if (n == 1 && p[0] == '.') {
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && result[length - 1] != '/') length--;
      if (length > 0) length--;
    } else {
      result[length++] = '/';
      memcpy(result + length, p, n);
      length += n;
    }
    p = end;
  }
  // When nothing is left, as for '/..', the result is the root.
  if (length == 0) result[length++] = '/';
  // A trailing slash in the input is kept, except when the result is the root alone.
  bool trailing = joined[strlen(joined) - 1] == '/' && length > 1;
  if (trailing) result[length++] = '/';
  result[length] = 0;
  // A result that does not fit kNameBytes falls back to a copy of name.
  if (length >= size_t(kNameBytes)) {
    if (out != name) formatText(out, kNameBytes, "%s", name);
    return;
  }
  strcpy(out, result);
}

// Only the access and write times can be set; a null pointer leaves that time unchanged through
// UTIME_OMIT.
bool setTimesByName(const char* name, const WideChar* nameW, const FileTime* creation, const FileTime* access,
                    const FileTime* write) {
  (void)creation;  // Linux keeps no settable creation time
  char native[kNameBytes];
  if (!nativePath(name, nameW, native, sizeof native) || !native[0]) return false;
  // The file must exist, as for an open of an existing object.
  int fd = open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // O_NONBLOCK keeps the open from waiting on a FIFO; a read-only open also works on folders.
  if (fd < 0) return false;
  // futimens takes the access time first, then the modification time.
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (access) times[0] = timespecOf(*access);
  if (write) times[1] = timespecOf(*write);
  bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok;
}
