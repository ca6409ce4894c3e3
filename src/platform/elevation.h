#pragma once
#include <cstdint>

// Rights to write where an installation goes, and a second run of the module with administrator
// rights when this process lacks them.

enum class WriteAccess { Allowed, Denied, Unknown };

// Whether this process may create entries in `folder` when it exists, or create it in its nearest
// existing parent when it does not. Found by creating a temporary entry there (named as the
// installer's own temporary files, so a leftover is removed by a later run) and removing it at
// once: the system's own answer, whatever decides it (access lists, integrity levels, a read-only
// mount). Denied only for "access denied"; any other failure is Unknown and left to the
// installation itself to report.
WriteAccess probeWriteAccess(const char* folder);

// The system can start a program with administrator rights (through its consent or credentials
// prompt).
bool elevationAvailable();

enum class ElevatedStart { Ended, Declined, Failed };
// Starts `program` with `parameters` and administrator rights and waits for it to end; its exit
// code goes to exitCode. Declined: the user refused the prompt. Failed: it could not be started.
ElevatedStart runElevated(const char* program, const char* parameters, uint32_t* exitCode);

// The name of a temporary entry in the folder `existing` (kNameBytes); false when it does not fit.
bool probeNameIn(const char* existing, char* probe);
// Backend: creates and removes a temporary file (makeFolder false) or folder in the existing
// folder `existing`.
WriteAccess probeEntryIn(const char* existing, bool makeFolder);
