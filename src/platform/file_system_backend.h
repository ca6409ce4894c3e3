#pragma once
#include "platform/file_time.h"
#include "platform/wide.h"

// Backend pieces shared by the file-system operations (file_system_win32.cpp, file_system_posix.cpp).

// The wide name is what reaches the system: NT family and a non-empty wide name.
bool useWideName(const WideChar* nameW);
// Whether setTimes can act at all on this system.
bool timesSupported();
// Opens an existing file or folder and sets the present times in one call. False when the open
// (or the call) fails.
bool setTimesByName(const char* name, const WideChar* nameW, const FileTime* creation, const FileTime* access,
                    const FileTime* write);
// Separators that start a step of makeFolderPath.
bool isFolderStep(int ch);
