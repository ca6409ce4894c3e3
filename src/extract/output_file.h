#pragma once
#include <cstdint>

#include "archive/platform_api.h"
#include "platform/run_questions.h"
#include "platform/staged_file.h"

// How an existing file under an output's name is settled during one run.
struct ReplaceRules {
  RunQuestions* questions = nullptr;  // null: nobody to ask, the existing file is kept
  OverwritePolicy policy = OverwritePolicy::Ask;
};

enum class OutputOutcome : uint8_t { Created, Kept, Failed, Cancelled };

// Settles an existing file under `name` (short alias, the rules' policy or question, rename) and
// then creates the output file in `file`, or, without a file, deletes the existing one. The
// output is written under a temporary name and gets `name` only through StagedFile::commit; the
// first time the run writes into a folder, the leftovers of killed runs are removed from it. An
// existing folder under `name` fails the file. `name` (1024 bytes) may be changed and `nameW`
// emptied by a rename. Kept: the existing file stays (chosen); Cancelled: the user asked the run
// to stop.
OutputOutcome createOutput(StagedFile* file, char* name, WideChar* nameW, uint32_t dosTime, uint64_t size,
                           ReplaceRules& rules);
// Starts a new run's memory of the folders cleared of leftovers (names are relative to the
// current folder).
void forgetSweptFolders();
// The replace question under the rules' policy: 'Y', 'N', 'R' (newName holds the typed name,
// 1024 bytes) or 'C'. An answer for all files becomes the policy.
char askReplace(const char* name, char* newName, uint64_t size, uint32_t dosTime, ReplaceRules& rules);
// True when `name` was only the short alias of a file with another long name and that alias
// was moved out of the way. Files only.
bool freeShortName(const char* name, const WideChar* nameW);
// Renames a file; false on failure.
bool renamePath(const char* from, const char* to);
