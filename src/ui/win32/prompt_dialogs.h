#pragma once
#include <windows.h>

#include <cstdint>

// The small modal prompts the extraction opens, each owned by the start dialog.

// "REPLACEFILEDLG": 1 Yes, 2 No, 3 Yes to all, 4 Rename, 5 Cancel, 6 No to all; 0 when no dialog
// could be made.
int runReplacePrompt(HINSTANCE instance, HWND owner, const char* name, uint32_t newSize, uint32_t newDosTime);
// "RENAMEDLG" on the caller's name buffer; true for OK.
bool runRenamePrompt(HINSTANCE instance, HWND owner, char* name, int nameBytes);
// "GETPASSWORD1"; true for OK (out holds what was typed, at most 127 characters).
bool runPasswordPrompt(HINSTANCE instance, HWND owner, const char* shownName, char* out, int outBytes);
// "ASKNEXTVOL" on the caller's name buffer; true for OK.
bool runNextVolumePrompt(HINSTANCE instance, HWND owner, char* volumeName, int nameBytes);

// The file-open dialog behind the next-volume prompt's Browse button. path (pathBytes) is the
// initial and the chosen name; mask becomes the first filter entry when given.
bool chooseVolumeFile(HWND owner, const char* title, char* path, int pathBytes, const char* mask);
