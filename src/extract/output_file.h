#pragma once
#include <cstdint>

#include "archive/platform_api.h"

// Settles an existing file under `name` (short alias, prompt or run mode, rename) and then
// creates the output file in `file`, or, without a file, deletes the existing one.
// `name` (1024 bytes) may be changed and `nameW` emptied by a rename. `refused` is set when
// the user chose to keep the existing file.
bool createOutput(DiskFile* file, char* name, WideChar* nameW, uint32_t dosTime, uint64_t size, bool& refused);
// The replace question with the run's overwrite modes: 'Y', 'N', 'R' (newName holds the
// typed name, 1024 bytes) or 'C'.
char askReplace(const char* name, char* newName, uint32_t size, uint32_t dosTime);
// True when `name` was only the short alias of a file with another long name and that alias
// was moved out of the way. Files only.
bool freeShortName(const char* name, const WideChar* nameW);
// Renames a file; false on failure.
bool renamePath(const char* from, const char* to);
