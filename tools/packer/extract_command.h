#pragma once
#include "command_line.h"

// `kivpack x`: extracts an archive or an installer's archive into a folder with the module's own
// extraction core (safe names, CRC checks, passwords, volumes), without running any script.
// Returns the exit code: 0 done, 1 existing files were kept, 2 damage or an entry not extracted.
int runExtractCommand(const PackOptions& options);
