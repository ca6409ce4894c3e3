/*
 * Implements the shared file-system operations with the Windows API. ntMajorVersion chooses the
 * call family: on NT, names go through the wide calls when a wide name is given, and otherwise
 * through the ANSI calls. Listing runs through findEntry, which starts or continues a
 * FindFirstFile/FindNextFile search and fills a FoundFile. DirScan::next keeps the search handle
 * in searchHandle between calls and skips '.' and '..', while findSingle runs one step and closes
 * the handle at once.
 */
#include <windows.h>

#include <cstring>

#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/file_system_backend.h"
#include "platform/path_names.h"

namespace {
// WideChar text is handed to the wide calls by reinterpreting the pointer.
LPCWSTR wide(const WideChar* text) { return reinterpret_cast<LPCWSTR>(text); }
LPWSTR wide(WideChar* text) { return reinterpret_cast<LPWSTR>(text); }

// A FILETIME holds the 64-bit count as two 32-bit halves; join and split move between the two
// forms.
FileTime join(const FILETIME& ft) { return (FileTime(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME split(FileTime t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}

// The size joins its two halves the same way; local times come from the raw UTC times, and dosTime
// from the local write time.
void fillTimesAndSize(FoundFile& found, DWORD sizeLow, DWORD sizeHigh, DWORD attributes, const FILETIME& creation,
                      const FILETIME& access, const FILETIME& write) {
  found.size = (uint64_t(sizeHigh) << 32) | sizeLow;
  found.attributes = attributes;
  found.rawCreation = join(creation);
  found.rawAccess = join(access);
  found.rawWrite = join(write);
  found.mtime = fromFileTime(found.rawWrite);
  found.ctime = fromFileTime(found.rawCreation);
  found.atime = fromFileTime(found.rawAccess);
  found.dosTime = makeDosTime(found.mtime);
}

// One search step; handle is the running search or INVALID_HANDLE_VALUE to start one.
bool findEntry(HANDLE* handle, const char* mask, const WideChar* maskW, FoundFile& found) {
  // On NT the search uses the wide call, with the wide mask when present and otherwise the
  // converted ANSI mask; without NT it uses the ANSI call with the ANSI mask or the converted wide
  // one.
  if (ntMajorVersion() != 0) {
    WideChar searchW[kNameUnits];
    if (maskW && maskW[0]) {
      wideCopyN(searchW, maskW, kNameUnits);
      // The last unit is forced to 0 so that a mask filling the buffer is still terminated.
      searchW[kNameUnits - 1] = 0;
    } else {
      ansiToWide(mask ? mask : "", searchW, kNameUnits);
    }
    WIN32_FIND_DATAW data;
    if (*handle == INVALID_HANDLE_VALUE) {
      *handle = FindFirstFileW(wide(searchW), &data);
      if (*handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Not finding the file or path, or an empty result, is no error; any other failure sets
        // scanError.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES)
          found.scanError = true;
        return false;
      }
    } else if (!FindNextFileW(*handle, &data)) {
      // Running out of entries ends the search without an error.
      if (GetLastError() != ERROR_NO_MORE_FILES) found.scanError = true;
      return false;
    }
    // The found name is the folder part of the search mask plus the entry name, cut to fit
    // kNameUnits with its terminator; the ANSI name is converted from it.
    WideChar* namePart = nameStartW(searchW);
    size_t folderLength = size_t(namePart - searchW);
    size_t nameLength = wcslen(data.cFileName);
    if (folderLength + nameLength >= size_t(kNameUnits)) nameLength = size_t(kNameUnits) - 1 - folderLength;
    memcpy(found.nameW, searchW, folderLength * sizeof(WideChar));
    memcpy(found.nameW + folderLength, data.cFileName, nameLength * sizeof(WideChar));
    found.nameW[folderLength + nameLength] = 0;
    wideToAnsi(found.nameW, found.name, kNameBytes);
    // cAlternateFileName holds 14 units; the copy gets a terminator at that position so the
    // conversion always stops.
    WideChar shortW[16];
    memcpy(shortW, data.cAlternateFileName, sizeof(data.cAlternateFileName));
    shortW[14] = 0;
    wideToAnsi(shortW, found.shortName, kNameBytes);
    fillTimesAndSize(found, data.nFileSizeLow, data.nFileSizeHigh, data.dwFileAttributes, data.ftCreationTime,
                     data.ftLastAccessTime, data.ftLastWriteTime);
    // The wide name is kept only for names that are not plain ASCII.
    if (isPlainAsciiW(found.nameW)) found.nameW[0] = 0;
    return true;
  }
  char search[kNameBytes];
  if (mask && mask[0]) {
    strncpy(search, mask, kNameBytes - 1);
    search[kNameBytes - 1] = 0;
  } else {
    wideToAnsi(maskW ? maskW : reinterpret_cast<const WideChar*>(L""), search, kNameBytes);
  }
  WIN32_FIND_DATAA data;
  if (*handle == INVALID_HANDLE_VALUE) {
    *handle = FindFirstFileA(search, &data);
    if (*handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // Not finding the file or path is no error.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) found.scanError = true;
      return false;
    }
  } else if (!FindNextFileA(*handle, &data)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) found.scanError = true;
    return false;
  }
  // Same name building as the wide path, in bytes, with the wide name converted from the ANSI one.
  char* namePart = nameStart(search);
  size_t folderLength = size_t(namePart - search);
  size_t nameLength = strlen(data.cFileName);
  if (folderLength + nameLength >= size_t(kNameBytes)) nameLength = size_t(kNameBytes) - 1 - folderLength;
  memcpy(found.name, search, folderLength);
  memcpy(found.name + folderLength, data.cFileName, nameLength);
  found.name[folderLength + nameLength] = 0;
  ansiToWide(found.name, found.nameW, kNameUnits);
  strncpy(found.shortName, data.cAlternateFileName, kNameBytes - 1);
  found.shortName[kNameBytes - 1] = 0;
  fillTimesAndSize(found, data.nFileSizeLow, data.nFileSizeHigh, data.dwFileAttributes, data.ftCreationTime,
                   data.ftLastAccessTime, data.ftLastWriteTime);
  if (isPlainAscii(found.name)) found.nameW[0] = 0;
  return true;
}

// Judges only the name part, so 'dir\.' also counts as a dot entry.
bool isDotEntry(const char* name) {
  const char* part = nameStart(name);
  return strcmp(part, ".") == 0 || strcmp(part, "..") == 0;
}
}  // namespace

// The version is queried once and cached, and a failed query counts as not NT. The major version
// is returned only for the NT platform and 0 otherwise, so 0 means not NT to every caller here.
int ntMajorVersion() {
  static int platformId = -1;
  static int major = 0;
  if (platformId == -1) {
    OSVERSIONINFOW info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExW(&info)) {
      platformId = int(info.dwPlatformId);
      major = int(info.dwMajorVersion);
    } else {
      platformId = 0;
    }
  }
  return platformId == VER_PLATFORM_WIN32_NT ? major : 0;
}

// The wide name is used only on NT, and only when one is given and non-empty; otherwise the ANSI
// name goes to the system.
bool useWideName(const WideChar* nameW) { return ntMajorVersion() != 0 && nameW && nameW[0]; }
// Setting times needs NT.
bool timesSupported() { return ntMajorVersion() != 0; }
// Only the backslash starts a folder step here.
bool isFolderStep(int ch) { return ch == '\\'; }

DirScan::DirScan() : firstCall(true), searchHandle(intptr_t(INVALID_HANDLE_VALUE)) {
  mask[0] = 0;
  maskW[0] = 0;
}

// Closes a search still open, if any.
DirScan::~DirScan() {
  if (HANDLE(searchHandle) != INVALID_HANDLE_VALUE) FindClose(HANDLE(searchHandle));
}

bool DirScan::next(FoundFile& found) {
  found.scanError = false;
  if (mask[0] == 0 && maskW[0] == 0) return false;
  HANDLE handle = HANDLE(searchHandle);
  if (firstCall && handle != INVALID_HANDLE_VALUE) {  // a new mask starts a new search
    FindClose(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  // Each step stores the handle back, even when it fails, so the destructor or the next new mask
  // closes whatever search is open; '.' and '..' entries are skipped.
  for (;;) {
    if (!findEntry(&handle, mask, maskW, found)) {
      searchHandle = intptr_t(handle);
      return false;
    }
    searchHandle = intptr_t(handle);
    if (!isDotEntry(found.name)) break;
  }
  // isFolder is set here rather than in findEntry.
  found.isFolder = isFolderAttr(found.attributes);
  firstCall = false;
  return true;
}

// Refuses wildcard masks; the one-step search is closed before returning.
bool findSingle(const char* mask, const WideChar* maskW, FoundFile& found) {
  found.scanError = false;
  if (hasWildcards(mask, maskW)) return false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ok = findEntry(&handle, mask, maskW, found);
  if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  if (ok) found.isFolder = isFolderAttr(found.attributes);
  return ok;
}

// Returns 0 on success, 2 when the file or path is not found, and 1 otherwise; the attributes are
// set after creation and their result is not checked.
int makeFolder(const char* name, const WideChar* nameW, uint32_t attributes) {
  BOOL ok = useWideName(nameW) ? CreateDirectoryW(wide(nameW), nullptr) : CreateDirectoryA(name, nullptr);
  if (ok) {
    setAttributes(name, nameW, attributes);
    return 0;
  }
  DWORD error = GetLastError();
  return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 2 : 1;
}

// Returns the system's value unchanged, so a failure gives INVALID_FILE_ATTRIBUTES.
uint32_t getAttributes(const char* name, const WideChar* nameW) {
  return useWideName(nameW) ? GetFileAttributesW(wide(nameW)) : GetFileAttributesA(name);
}

bool setAttributes(const char* name, const WideChar* nameW, uint32_t attributes) {
  return (useWideName(nameW) ? SetFileAttributesW(wide(nameW), attributes) : SetFileAttributesA(name, attributes)) !=
         0;
}

bool deleteFileByName(const char* name, const WideChar* nameW) {
  return (useWideName(nameW) ? DeleteFileW(wide(nameW)) : DeleteFileA(name)) != 0;
}

void fullPathOf(const char* name, char* out) {
  char full[kNameBytes];
  char* namePart;
  // When the buffer is too small, the call returns the size it needs, terminator included, so n at
  // or above the buffer size means the path did not fit. Then out gets a copy of name, unless out
  // is name itself.
  DWORD n = GetFullPathNameA(name, sizeof full, full, &namePart);
  if (n == 0 || n >= sizeof full) {
    if (out != name) formatText(out, kNameBytes, "%s", name);
    return;
  }
  strcpy(out, full);
}

bool setTimesByName(const char* name, const WideChar* nameW, const FileTime* creation, const FileTime* access,
                    const FileTime* write) {
  // FILE_FLAG_BACKUP_SEMANTICS lets the open reach folders as well as files, and OPEN_EXISTING
  // fails for a missing name.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = useWideName(nameW)
                      ? CreateFileW(wide(nameW), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                      : CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME c, a, w;
  if (creation) c = split(*creation);
  if (access) a = split(*access);
  if (write) w = split(*write);
  // A null pointer leaves that time unchanged, so only the times given are written.
  bool ok = SetFileTime(handle, creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != 0;
  CloseHandle(handle);
  return ok;
}
