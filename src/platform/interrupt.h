#pragma once
#include "platform/wide.h"

// What happens when the process is told to stop from outside (Linux: SIGINT, SIGTERM, SIGHUP)
// and when a write meets a file size limit or a closed pipe (SIGXFSZ, SIGPIPE).

// Sets up the console program's signal handling: a stop signal removes the file registered below
// and ends the process with exitCode; SIGXFSZ and SIGPIPE no longer end the process, so the
// write fails (EFBIG, EPIPE) and is reported as a write error. Signals ignored when the process
// started (nohup, a background job) stay ignored. Nothing on Windows, where a killed process
// leaves only a temporary file behind.
void installInterruptHandling(int exitCode);
// The file being written that a stop signal removes (one at a time); cleared when it has got its
// final name or was deleted.
void setInterruptRemoval(const char* name, const WideChar* nameW);
void clearInterruptRemoval();
// A call the stop signal makes before the process ends (only async-signal-safe calls in it),
// for state outside the process that must not stay as the run left it, such as a terminal's
// echo switched off for a password; nullptr clears it.
void setInterruptCleanup(void (*cleanup)());
// A folder the run created for itself (the temporary folder of TempMode) that a stop signal
// removes with everything in it, links removed as links; nullptr clears it. While `held`, as
// when a program the run started and waits for may still be using the folder, it stays.
void setInterruptFolderRemoval(const char* path);
void holdInterruptFolderRemoval(bool held);
