#pragma once

// The system-specific pieces of the script actions.

// Splits a command line in place into program and parameters (null when none).
void splitProgram(char* commandLine, char** program, char** parameters);
// Starts the program; waits for it to end when `wait` is set (the start dialog is hidden
// meanwhile). `commandLine` is the whole line, for a second attempt.
void startAndWait(const char* program, const char* parameters, bool installVerb, bool wait,
                  const char* commandLine);
// Deletes a folder with everything in it (or a file).
void deleteTree(const char* path);
bool renamePath(const char* from, const char* to);
void deleteAtRestart(const char* path);
