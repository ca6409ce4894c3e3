#pragma once
#include <cstdint>

#include "archive/platform_api.h"
#include "platform/staged_file.h"

// Settles an existing file under `name` (short alias, prompt or run mode, rename) and then
// creates the output file in `file`, or, without a file, deletes the existing one. The output is
// written under a temporary name and gets `name` only through StagedFile::commit; the first time
// the run writes into a folder, the leftovers of killed runs are removed from it. An existing
// folder under `name` fails the file. `name` (1024 bytes) may be changed and `nameW` emptied by a
// rename. `refused` is set when the user chose to keep the existing file.
bool createOutput(StagedFile* file, char* name, WideChar* nameW, uint32_t dosTime, uint64_t size, bool& refused);
// Starts a new run's memory of the folders cleared of leftovers (names are relative to the
// current folder).
void forgetSweptFolders();
// The replace question with the run's overwrite modes: 'Y', 'N', 'R' (newName holds the
// typed name, 1024 bytes) or 'C'.
char askReplace(const char* name, char* newName, uint32_t size, uint32_t dosTime);
// True when `name` was only the short alias of a file with another long name and that alias
// was moved out of the way. Files only.
bool freeShortName(const char* name, const WideChar* nameW);
// Renames a file; false on failure.
bool renamePath(const char* from, const char* to);
