#include <windows.h>

#include "platform/file_system.h"
#include "platform/file_system_backend.h"
#include "platform/path_names.h"
#include "platform/staged_file.h"

namespace {
LPCWSTR wide(const WideChar* text) { return reinterpret_cast<LPCWSTR>(text); }

bool refusedUnit(WideChar c) {
  return c < 32 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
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

bool nameIsDevice(const char* name, const WideChar* nameW) {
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

bool systemAcceptsName(const char* name, const WideChar* nameW) {
  if (!useWideName(nameW)) return nameIsValid(name);
  for (int i = 0; nameW[i]; i++)
    if (refusedUnit(nameW[i]) || (nameW[i] == ':' && i >= 2)) return false;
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
