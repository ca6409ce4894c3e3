#include "platform/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/file_system.h"
#include "platform/wide.h"

WriteAccess probeEntryIn(const char* existing, bool makeFolder) {
  char probe[kNameBytes];
  if (!probeNameIn(existing, probe)) return WriteAccess::Unknown;
  bool made;
  if (makeFolder) {
    made = CreateDirectoryA(probe, nullptr) != 0;
  } else {
    // Removed by the system when closed, even if this process ends first.
    HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    made = h != INVALID_HANDLE_VALUE;
    if (made) CloseHandle(h);
  }
  if (!made) {
    DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_WRITE_PROTECT
               ? WriteAccess::Denied
               : WriteAccess::Unknown;
  }
  if (makeFolder) RemoveDirectoryA(probe);
  return WriteAccess::Allowed;
}

// The "runas" verb asks for administrator rights from Windows Vista on (the consent prompt for an
// administrator, the credentials prompt for a standard user).
bool elevationAvailable() { return ntMajorVersion() >= 6; }

ElevatedStart runElevated(const char* program, const char* parameters, uint32_t* exitCode) {
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = "runas";
  info.lpFile = program;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return GetLastError() == ERROR_CANCELLED ? ElevatedStart::Declined : ElevatedStart::Failed;
  if (!info.hProcess) return ElevatedStart::Failed;
  // The installation runs in the other process; this one only waits. Messages are taken from the
  // queue so that the system does not take this process for hung.
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  *exitCode = code;
  return ElevatedStart::Ended;
}
