#pragma once
#include <cstdint>

// Process-level services of the system.
int lastSystemError();
void setLastSystemError(int code);
uint32_t tickCount();  // milliseconds since an arbitrary start
// Now, as a file time (UTC).
uint64_t currentFileTime();
void sleepMs(uint32_t ms);
[[noreturn]] void exitProcess(int code);
// Standard input, output and error that were closed when the process started (as some service
// managers start programs) are opened on the null device: otherwise the next file opened would
// take their place, and prompts would read their answers from it.
void openClosedStandardStreams();
// A write into a pipe whose reader has gone fails (EPIPE) instead of ending the process, so that a
// command whose output is cut short (`| head`) still finishes its work.
void ignoreBrokenPipes();
// First character of the user's thousands separator.
char thousandsSeparator();
// The value of an environment variable into out (empty when unset); false when unset.
bool getEnvironment(const char* name, char* out, int outBytes);
void setEnvironment(const char* name, const char* value);
// Expands %NAME% references to environment variables (unknown ones stay as written).
// The result is cut to fit outBytes.
void expandEnvironment(const char* text, char* out, int outBytes);
// The system's folder for temporary files, with a trailing separator.
void tempFolderPath(char* out, int outBytes);
// The current folder; false when it cannot be read.
bool currentFolder(char* out, int outBytes);
bool setCurrentFolder(const char* path);
// The full file name of the running program.
void modulePathOf(char* out, int outBytes);
