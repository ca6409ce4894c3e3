/*
 * Modal prompts shown during extraction: replacing a file, renaming it, asking for a password, and
 * asking for the next volume. Each run function builds a small struct on its own stack and passes
 * its address as the dialog's init parameter. The dialog procedure stores that address in
 * DWLP_USER at WM_INITDIALOG and reads it back for later commands. The struct outlives every use
 * because DialogBoxParamA returns only after EndDialog. The rename and next-volume prompts edit
 * the caller's buffer in place, and chooseVolumeFile is the file-open dialog behind the
 * next-volume Browse button.
 */
#include "ui/win32/prompt_dialogs.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstring>

#include "installer/errors.h"
#include "platform/format_text.h"
#include "platform/path_names.h"
#include "resources/resource_ids.h"
#include "ui/open_filter.h"
#include "ui/win32/win32_ui.h"
#include "platform/memory.h"

namespace {
// What a prompt works on, reached from its dialog procedure through DWLP_USER.
struct NamePrompt {
  // The caller's buffer. It holds the initial text on entry and the accepted text after OK.
  // bufferBytes counts the terminator, so the edit limit is bufferBytes - 1 and the copy back
  // passes bufferBytes.
  char* buffer;
  int bufferBytes;
};

// The replace prompt's input. icon is set during WM_INITDIALOG and owned here: the procedure
// destroys it on a button press, and runReplacePrompt destroys it if the procedure did not.
struct ReplaceDetails {
  const char* name;
  uint32_t newSize;
  // A DOS date in the high 16 bits and a DOS time in the low 16 bits, split that way when shown.
  uint32_t newDosTime;
  HICON icon;
};

// Only meaningful once WM_INITDIALOG has stored the pointer; every use below is in WM_COMMAND
// handling.
template <typename T>
T* promptOf(HWND dialog) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// "modified on <date> <time>" in the user's short date and time without seconds.
void showModified(HWND dialog, int id, const SYSTEMTIME& when) {
  // If either format call fails, that part is left empty instead of shown as leftover bytes, so
  // the line still reads with one part missing.
  char date[50], time[50], line[160];
  if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &when, nullptr, date, sizeof date)) date[0] = 0;
  if (!GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &when, nullptr, time, sizeof time)) time[0] = 0;
  formatText(line, int(sizeof line), "%s %s %s", loadMessage(MsgModifiedOn), date, time);
  SetDlgItemTextA(dialog, id, line);
}

// Shows the size as the formatted number followed by the loaded "bytes" message.
void showSize(HWND dialog, int id, uint32_t size) {
  char number[24], line[80];
  formatNumber(int32_t(size), number);
  formatText(line, int(sizeof line), "%s %s", number, loadMessage(MsgBytes));
  SetDlgItemTextA(dialog, id, line);
}

// The old file's details come from disk and the new ones from the archive entry. The same shell
// icon is shown for both, looked up by the converted name.
void initReplacePrompt(HWND dialog, ReplaceDetails& details) {
  char name[1024];
  // Works on a backslash copy of at most 1024 bytes, and that copy is both shown and used for the
  // file-system queries.
  slashesToBackslashes(const_cast<char*>(details.name), name, sizeof name);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);

  SHFILEINFOA info;
  memset(&info, 0, sizeof info);
  details.icon = SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON) ? info.hIcon : nullptr;
  if (details.icon)
    SendDlgItemMessageA(dialog, IDC_REPLACE_ICON_OLD, STM_SETICON, reinterpret_cast<WPARAM>(details.icon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return;  // only the name and the first icon
  FindClose(search);
  // A folder shows a date but no size on the old side.
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  FILETIME local;
  SYSTEMTIME when;
  // The disk time is in UTC and is converted to local time before display.
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &when))
    showModified(dialog, IDC_REPLACE_DATE_OLD, when);
  if (!isFolder) showSize(dialog, IDC_REPLACE_SIZE_OLD, found.nFileSizeLow);

  if (details.icon)
    SendDlgItemMessageA(dialog, IDC_REPLACE_ICON_NEW, STM_SETICON, reinterpret_cast<WPARAM>(details.icon), 0);
  // The archive keeps local time already: no time-zone change.
  FILETIME newTime;
  if (DosDateTimeToFileTime(WORD(details.newDosTime >> 16), WORD(details.newDosTime), &newTime) &&
      FileTimeToSystemTime(&newTime, &when))
    showModified(dialog, IDC_REPLACE_DATE_NEW, when);
  // On the new side a folder's size is shown only when the archive gives it a non-zero size.
  if (!isFolder || details.newSize != 0) showSize(dialog, IDC_REPLACE_SIZE_NEW, details.newSize);
}

// Maps each button to the result codes listed in the header. IDCANCEL (Esc or the close box)
// counts the same as the Cancel button, 5. Any other command is left to the dialog manager.
INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    initReplacePrompt(dialog, *reinterpret_cast<ReplaceDetails*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int result;
  switch (LOWORD(wParam)) {
    case IDC_REPLACE_YES: result = 1; break;
    case IDC_REPLACE_NO: result = 2; break;
    case IDC_REPLACE_YES_ALL: result = 3; break;
    case IDC_REPLACE_RENAME: result = 4; break;
    case IDC_REPLACE_CANCEL:
    case IDCANCEL: result = 5; break;
    case IDC_REPLACE_NO_ALL: result = 6; break;
    default: return FALSE;
  }
  ReplaceDetails* details = promptOf<ReplaceDetails>(dialog);
  // The icon is destroyed and nulled before EndDialog, so runReplacePrompt does not destroy it a
  // second time.
  if (details->icon) DestroyIcon(details->icon);
  details->icon = nullptr;
  EndDialog(dialog, result);
  return TRUE;
}

// Both controls start with the current name. OK writes the edited name back into the caller's
// buffer. Cancel leaves the buffer as it was, because the buffer is only written on OK.
INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    NamePrompt* prompt = reinterpret_cast<NamePrompt*>(lParam);
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, prompt->buffer);
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, prompt->buffer);
    // The whole name fits the buffer: no silently shortened name on OK.
    SendDlgItemMessageA(dialog, IDC_RENAME_NEW, EM_LIMITTEXT, WPARAM(prompt->bufferBytes - 1), 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    NamePrompt* prompt = promptOf<NamePrompt>(dialog);
    GetDlgItemTextA(dialog, IDC_RENAME_NEW, prompt->buffer, prompt->bufferBytes);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// shownName may be null and is then shown as an empty label. out receives at most 127 characters.
struct PasswordPrompt {
  const char* shownName;
  char* out;
  int outBytes;
};

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    PasswordPrompt* prompt = reinterpret_cast<PasswordPrompt*>(lParam);
    SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, prompt->shownName ? prompt->shownName : "");
    // 127 characters, matching the 128-byte cap on the copy below.
    SendDlgItemMessageA(dialog, IDC_PASSWORD, EM_LIMITTEXT, 127, 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    PasswordPrompt* prompt = promptOf<PasswordPrompt>(dialog);
    // Copies at most min(outBytes, 128) bytes including the terminator. With outBytes 256, at most
    // 127 characters arrive; with outBytes 32, at most 31.
    GetDlgItemTextA(dialog, IDC_PASSWORD, prompt->out, prompt->outBytes < 128 ? prompt->outBytes : 128);
    // The control's copy of the password does not outlive the dialog.
    SetDlgItemTextA(dialog, IDC_PASSWORD, "");
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    // Cancel clears the control too, so neither way out leaves the password in the control.
    SetDlgItemTextA(dialog, IDC_PASSWORD, "");
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// Browse only changes the edit box and keeps the dialog open. The caller's buffer is written only
// on OK, from whatever the box then holds.
INT_PTR CALLBACK nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    NamePrompt* prompt = reinterpret_cast<NamePrompt*>(lParam);
    SetDlgItemTextA(dialog, IDC_VOLUME_NAME, prompt->buffer);
    SendDlgItemMessageA(dialog, IDC_VOLUME_NAME, EM_LIMITTEXT, WPARAM(prompt->bufferBytes - 1), 0);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  NamePrompt* prompt = promptOf<NamePrompt>(dialog);
  switch (LOWORD(wParam)) {
    case IDC_VOLUME_BROWSE: {
      // Browse starts from the name as the prompt was opened with; the exact volume name is the
      // first filter.
      char chosen[1024];
      formatText(chosen, int(sizeof chosen), "%s", prompt->buffer);
      // The Browse dialog works on a copy, so cancelling it leaves the edit box untouched. Its
      // filter mask is the file-name part of the original volume name.
      if (chooseVolumeFile(dialog, loadMessage(MsgNextVolume), chosen, int(sizeof chosen), nameStart(prompt->buffer)))
        SetDlgItemTextA(dialog, IDC_VOLUME_NAME, chosen);
      return TRUE;
    }
    case IDOK:
      GetDlgItemTextA(dialog, IDC_VOLUME_NAME, prompt->buffer, prompt->bufferBytes);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

// DialogBoxParamA gives -1 when the dialog cannot be made, and that becomes 0. Any result from 1
// to 6 passes through.
int runReplacePrompt(HINSTANCE instance, HWND owner, const char* name, uint32_t newSize, uint32_t newDosTime) {
  ReplaceDetails details{name, newSize, newDosTime, nullptr};
  INT_PTR r = DialogBoxParamA(instance, "REPLACEFILEDLG", owner, replaceDialogProc, reinterpret_cast<LPARAM>(&details));
  if (details.icon) DestroyIcon(details.icon);
  return r > 0 ? int(r) : 0;
}

// True only for OK (1). Cancel (0) and failure (-1) both give false.
bool runRenamePrompt(HINSTANCE instance, HWND owner, char* name, int nameBytes) {
  NamePrompt prompt{name, nameBytes};
  return DialogBoxParamA(instance, "RENAMEDLG", owner, renameDialogProc, reinterpret_cast<LPARAM>(&prompt)) == 1;
}

bool runPasswordPrompt(HINSTANCE instance, HWND owner, const char* shownName, char* out, int outBytes) {
  // Emptied first, so a cancelled or failed prompt leaves an empty password, not stale bytes.
  out[0] = 0;
  PasswordPrompt prompt{shownName, out, outBytes};
  return DialogBoxParamA(instance, "GETPASSWORD1", owner, passwordDialogProc, reinterpret_cast<LPARAM>(&prompt)) == 1;
}

bool runNextVolumePrompt(HINSTANCE instance, HWND owner, char* volumeName, int nameBytes) {
  NamePrompt prompt{volumeName, nameBytes};
  // The procedure ends only with 0 or 1, so a result above 0 means OK.
  return DialogBoxParamA(instance, "ASKNEXTVOL", owner, nextVolumeDialogProc, reinterpret_cast<LPARAM>(&prompt)) > 0;
}

// The filter comes from makeOpenFilter and is released with freeMemory on every path.
bool chooseVolumeFile(HWND owner, const char* title, char* path, int pathBytes, const char* mask) {
  char* filter = makeOpenFilter(mask, loadMessage(MsgAllFiles));
  char folder[1024] = "";
  // When path has no folder part (its name starts at its first character), the dialog opens in the
  // current directory. Otherwise the folder comes from path itself.
  if (nameStart(path) == path) GetCurrentDirectoryA(sizeof folder, folder);
  OPENFILENAMEA open;
  memset(&open, 0, sizeof open);
  open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the classic form, also understood by old systems
  open.hwndOwner = owner;
  open.hInstance = GetModuleHandleA(nullptr);
  open.lpstrFilter = filter;
  open.nFilterIndex = 1;
  open.lpstrFile = path;
  open.nMaxFile = DWORD(pathBytes);
  open.lpstrInitialDir = folder[0] ? folder : nullptr;
  open.lpstrTitle = title;
  // OFN_NOCHANGEDIR keeps the process's current directory unchanged by the user's browsing.
  open.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  bool chosen = GetOpenFileNameA(&open) != 0;
  // If the dialog rejects the initial name as invalid, it is shown once more with an empty name
  // instead of failing outright. Any other failure or a cancel returns false.
  if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
    path[0] = 0;
    chosen = GetOpenFileNameA(&open) != 0;
  }
  freeMemory(filter);
  return chosen;
}
