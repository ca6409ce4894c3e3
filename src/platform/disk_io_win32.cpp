/*
 * Maps the program's FileHandle calls onto Win32 file handles. Each function casts the handle back
 * to a HANDLE, makes one system call, turns its BOOL into true or false, and passes counts and
 * positions out through pointers. Names come in ANSI and wide forms, and openByName takes the wide
 * call when useWideName accepts the wide name. ioOpen or ioCreate supplies the handle that the
 * read, write, seek, truncate, flush, length and time calls use until ioClose.
 */
#include <windows.h>

#include "platform/disk_io.h"
#include "platform/file_system_backend.h"

namespace {
HANDLE win(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle ours(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

HANDLE openByName(const char* name, const WideChar* nameW, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
  if (useWideName(nameW))
    return CreateFileW(reinterpret_cast<LPCWSTR>(nameW), access, share, nullptr, disposition, flags, nullptr);
  // A null ANSI name is passed as an empty string, so CreateFileA never receives a null pointer.
  return CreateFileA(name ? name : "", access, share, nullptr, disposition, flags, nullptr);
}

// Splits the 64-bit value into the two 32-bit halves of a FILETIME; for example,
// 0x0000000100000002 gives low 2 and high 1.
FILETIME split(FileTime t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}
}  // namespace

FileHandle ioOpen(const char* name, const WideChar* nameW, bool write, bool shareWrite) {
  DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  // Only existing files open; others may always read alongside, and may write only when shareWrite
  // is set.
  return ours(openByName(name, nameW, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
}

FileHandle ioCreate(const char* name, const WideChar* nameW) {
  // CREATE_ALWAYS empties a file that already exists.
  return ours(
      openByName(name, nameW, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
}

bool ioClose(FileHandle handle) { return CloseHandle(win(handle)) != 0; }

bool ioRead(FileHandle handle, void* buffer, size_t size, size_t* got) {
  DWORD n = 0;
  BOOL ok = ReadFile(win(handle), buffer, DWORD(size), &n, nullptr);
  *got = n;
  return ok != 0;
}

bool ioWrite(FileHandle handle, const void* data, size_t size, size_t* written) {
  DWORD n = 0;
  BOOL ok = WriteFile(win(handle), data, DWORD(size), &n, nullptr);
  *written = n;
  // A short write counts as a failure even when WriteFile succeeded, and *written still tells how
  // many bytes went out.
  return ok != 0 && n == size;
}

bool ioSeek(FileHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  DWORD method = origin == SeekBegin ? FILE_BEGIN : origin == SeekCurrent ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(win(handle), distance, &result, method)) return false;
  *position = result.QuadPart;
  return true;
}

bool ioTruncate(FileHandle handle) { return SetEndOfFile(win(handle)) != 0; }

bool ioFlush(FileHandle handle) { return FlushFileBuffers(win(handle)) != 0; }

bool ioLength(FileHandle handle, int64_t* length) {
  LARGE_INTEGER size;
  // Pipes and character devices report no length; only disk files give one.
  if (GetFileType(win(handle)) != FILE_TYPE_DISK || !GetFileSizeEx(win(handle), &size)) return false;
  *length = size.QuadPart;
  return true;
}

// Setting the end needs the position there; the caller reseeks.
bool ioSetLength(FileHandle, int64_t) { return false; }

bool ioIsDevice(FileHandle handle) {
  DWORD type = GetFileType(win(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool ioSetTimes(FileHandle handle, const FileTime* creation, const FileTime* access, const FileTime* write) {
  FILETIME c, a, w;
  if (creation) c = split(*creation);
  if (access) a = split(*access);
  if (write) w = split(*write);
  // A null time pointer is passed as null, which leaves that time unchanged.
  return SetFileTime(win(handle), creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != 0;
}
