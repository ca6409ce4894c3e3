#include <windows.h>

#include <cstring>

#include "platform/encoding.h"
#include "platform/file_system.h"
#include "platform/file_system_backend.h"
#include "platform/path_names.h"
#include "platform/staged_file.h"

namespace {
LPCWSTR wide(const WideChar* text) { return reinterpret_cast<LPCWSTR>(text); }

bool refusedUnit(WideChar c) {
  return c < 32 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// A ':' after the drive part names a stream of another file.
bool namesStream(const char* name, const WideChar* nameW) {
  if (useWideName(nameW)) {
    for (int i = 2; nameW[0] && nameW[1] && nameW[i]; i++)
      if (nameW[i] == ':') return true;
    return false;
  }
  size_t length = strlen(name);
  for (size_t i = 2; i < length; i++)
    if (name[i] == ':') return true;
  return false;
}
}  // namespace

bool moveOverFile(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  if (useWideName(toW) && useWideName(fromW))
    return MoveFileExW(wide(fromW), wide(toW), MOVEFILE_REPLACE_EXISTING) != 0;
  if (ntMajorVersion() != 0) return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
  // The 9x family has no MoveFileEx: the earlier file goes first.
  DeleteFileA(to);
  return MoveFileA(from, to) != 0;
}

bool needsDirectOutput(const char* name, const WideChar* nameW) {
  if (namesStream(name, nameW)) return true;
  // Opening an existing file for writing changes nothing in it; a device name opens the device.
  HANDLE handle = useWideName(nameW)
                      ? CreateFileW(wide(nameW), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr)
                      : CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// What CreateFile refuses in any name (a ':' is left to the stream rule above).
bool systemAcceptsName(const char* name, const WideChar* nameW) {
  if (!useWideName(nameW)) {
    for (const char* p = name; *p; p = nextCharMb(p))
      if (refusedUnit(WideChar(uint8_t(*p)))) return false;
    return name[0] != 0;
  }
  for (int i = 0; nameW[i]; i++)
    if (refusedUnit(nameW[i])) return false;
  return true;
}

// The new file takes the security of its folder; an archived "ACL" block is applied afterwards.
void adoptFileTraits(FileHandle, const char*, const WideChar*) {}

uint32_t currentProcessId() { return uint32_t(GetCurrentProcessId()); }

bool processIsRunning(uint32_t processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}
