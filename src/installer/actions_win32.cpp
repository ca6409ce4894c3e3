/*
 * Carries out the script's actions on Windows through the shell, COM and the registry. Programs
 * start through ShellExecuteEx, and waiting for one hides the start dialog while the process is
 * polled. Deletion uses the shell's file operation, renaming uses MoveFile, and a deletion at
 * restart is queued with MoveFileEx. Shortcuts are saved as .lnk files through IShellLink in a
 * special folder chosen by the first field. A chosen destination is kept per default path as a
 * string value under one per-user registry key, written by rememberPath and read back by
 * recallPath.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "platform/format_text.h"
#include "installer/actions.h"
#include "installer/actions_platform.h"
#include "installer/installer_state.h"
#include "installer/script.h"
#include "installer/start_flow.h"
#include "installer/start_view.h"
#include "platform/file_system.h"
#include "platform/path_names.h"

namespace {
// Opened under HKEY_CURRENT_USER by both rememberPath and recallPath; each default path gets its
// own string value under this key.
const char kSavedPathKey[] = "Software\\Ombrix SFX";

// Builds the registry value name for a path by turning ':', '\' and '/' into '%', so
// "C:\Apps\Tool" gives "C%%Apps%Tool"; the copy stops at outBytes - 1 characters.
void savedPathValueName(const char* path, char* out, size_t outBytes) {
  size_t i = 0;
  for (; path[i] && i + 1 < outBytes; i++) {
    char c = path[i];
    out[i] = (c == ':' || c == '\\' || c == '/') ? '%' : c;
  }
  out[i] = 0;
}

// out is emptied first, so a failure leaves an empty string; the item list the shell returns is
// freed here whether or not it yields a path.
bool specialFolderPath(char* out, int folder) {
  out[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK || !list) return false;
  bool ok = SHGetPathFromIDListA(list, out) != FALSE;
  CoTaskMemFree(list);
  return ok;
}

// Deletes with no progress window and no confirmation; a path too long for the buffer returns
// without deleting anything.
void shellDelete(const char* path) {
  char from[MAX_PATH * 4 + 2];
  size_t n = strlen(path);
  if (n + 2 > sizeof from) return;
  memcpy(from, path, n);
  from[n] = from[n + 1] = 0;  // double-NUL-terminated list
  SHFILEOPSTRUCTA op;
  memset(&op, 0, sizeof op);
  op.wFunc = FO_DELETE;
  op.pFrom = from;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&op);
}
}  // namespace

void startAndWait(const char* program, const char* parameters, bool installVerb, bool wait,
                  const char* commandLine) {
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  info.lpFile = program;
  info.lpParameters = parameters;
  info.lpVerb = installVerb ? "Install" : nullptr;
  // The first attempt passes program and parameters separately and suppresses the shell's error
  // dialogs; if it fails, the whole command line is tried as the file with those dialogs allowed,
  // and a second failure returns without waiting.
  if (!ShellExecuteExA(&info)) {
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = commandLine;
    if (!ShellExecuteExA(&info)) return;
  }
  // hProcess can be null when the shell started no process of its own, and then there is nothing
  // to wait for or close.
  if (wait && info.hProcess) {
    StartView* view = currentStartView();
    bool hidden = view && view->isVisible();
    if (hidden) view->setVisible(false);
    // Waits up to 2 seconds for the program to become ready for input, then checks every 100 ms
    // whether it has ended, reading the thread's queue each time.
    WaitForInputIdle(info.hProcess, 2000);
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);  // taken, never dispatched
    }
    if (hidden) view->setVisible(true);
  }
  if (info.hProcess) CloseHandle(info.hProcess);
}

void deleteTree(const char* path) { shellDelete(path); }

bool renamePath(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }

void deleteAtRestart(const char* path) { MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

// The fields are, in order, the folder kind (P programs, S start menu, T startup, anything else
// the desktop, case ignored), the target with optional arguments, a subfolder, a description, the
// link name and the icon file.
void createShortcut(char fields[6][4096]) {
  char kind = fields[0][0];
  if (kind >= 'a' && kind <= 'z') kind = char(kind - 'a' + 'A');
  int folder = kind == 'P' ? CSIDL_PROGRAMS : kind == 'S' ? CSIDL_STARTMENU : kind == 'T' ? CSIDL_STARTUP
                                                                                         : CSIDL_DESKTOPDIRECTORY;
  const char* f1 = fields[1];
  char target[MAX_PATH * 4];
  const char* arguments = "";
  char argBuffer[4096];
  if (strlen(f1) >= sizeof target) return;
  // A quoted target is the text up to the next quote, and everything after that quote becomes the
  // arguments; with no closing quote the whole rest is the target.
  if (f1[0] == '"') {
    const char* close = strchr(f1 + 1, '"');
    size_t n = close ? size_t(close - f1 - 1) : strlen(f1 + 1);
    memcpy(target, f1 + 1, n);
    target[n] = 0;
    if (close) arguments = close + 1;
  } else if (pathExists(f1, nullptr)) {
    strcpy(target, f1);
  } else {
    // Each blank or slash whose preceding text exists splits target from arguments, and a later
    // split replaces an earlier one; a slash stays in front of the arguments, while a blank is
    // dropped along with the blanks after it, so "C:\a.exe x" with C:\a.exe present gives
    // arguments "x".
    strcpy(target, f1);
    for (size_t i = 0; f1[i]; i++) {
      if (f1[i] != ' ' && f1[i] != '/') continue;
      char before[MAX_PATH * 4];
      memcpy(before, f1, i);
      before[i] = 0;
      if (!pathExists(before, nullptr)) continue;
      if (f1[i] == '/') {
        formatText(argBuffer, int(sizeof argBuffer), "%s", f1 + i);
      } else {
        const char* rest = f1 + i + 1;
        while (*rest == ' ') rest++;
        formatText(argBuffer, int(sizeof argBuffer), "%s", rest);
      }
      arguments = argBuffer;
      strcpy(target, before);
    }
  }
  char fullTarget[MAX_PATH * 4];
  fullPathOf(target, fullTarget);

  char linkPath[kNameBytes];
  if (!specialFolderPath(linkPath, folder)) return;
  appendBackslash(linkPath);
  if (fields[2][0]) {
    if (strlen(linkPath) + strlen(fields[2]) + 2 >= sizeof linkPath) return;
    strcat(linkPath, fields[2]);
    appendBackslash(linkPath);
  }
  // The folder the link goes into, kept before the name is added, for the change notice at the
  // end.
  char notifyFolder[kNameBytes];
  strcpy(notifyFolder, linkPath);
  const char* name = nameStart(fields[4][0] ? fields[4] : f1);
  if (strlen(linkPath) + strlen(name) + 5 >= MAX_PATH) return;  // the link path must fit 260 units
  strcat(linkPath, name);
  if (!hasExtension(linkPath, "lnk")) strcat(linkPath, ".lnk");
  makeFolderPath(linkPath, nullptr, true);

  // Nothing is created when COM cannot be initialized; a successful OleInitialize is paired with
  // the OleUninitialize below.
  if (FAILED(OleInitialize(nullptr))) return;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(fullTarget);
    if (fields[3][0]) link->SetDescription(fields[3]);
    if (fields[5][0]) link->SetIconLocation(fields[5], 0);
    if (arguments[0]) link->SetArguments(arguments);
    char workFolder[MAX_PATH * 4];
    strcpy(workFolder, fullTarget);
    cutNameFromPath(workFolder);
    if (workFolder[0]) link->SetWorkingDirectory(workFolder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      // IPersistFile::Save takes a wide path; a name that does not convert within MAX_PATH wide
      // characters leaves the link unsaved.
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0) file->Save(wide, TRUE);
      file->Release();
    }
    link->Release();
  }
  OleUninitialize();
  if (notifyFolder[0]) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, notifyFolder, nullptr);
}

void rememberPath(const char* folder) {
  InstallerState& st = installerState;
  if (!st.savePathEnabled || !st.defaultPath[0]) return;
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  char valueName[kNameBytes];
  savedPathValueName(st.defaultPath, valueName, sizeof valueName);
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), DWORD(strlen(folder) + 1));
  RegCloseKey(key);
}

void recallPath(char* path) {
  if (!installerState.savePathEnabled) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  char valueName[kNameBytes], stored[kNameBytes];
  savedPathValueName(path, valueName, sizeof valueName);
  // One byte below the buffer size, so a terminator always fits even when the stored data has
  // none.
  DWORD size = sizeof stored - 1, type = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    stored[size < sizeof stored ? size : sizeof stored - 1] = 0;
    strcpy(path, stored);
  }
  RegCloseKey(key);
}

bool readProgramFilesDir(char* out, int outBytes) {
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD size = DWORD(outBytes - 1), type = 0;
  bool ok = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out), &size) ==
            ERROR_SUCCESS;
  out[ok ? (size < DWORD(outBytes) ? size : DWORD(outBytes - 1)) : 0] = 0;
  RegCloseKey(key);
  return ok;
}
