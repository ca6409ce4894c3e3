#pragma once

// The actions of the installer script around the extraction.

// Starts a program (with the command-line tail appended); waits for it when `wait` is set.
void runProgram(char* commandLine, bool wait);
// Deletes the files and folders matching `mask` inside the current folder.
void deleteMatching(const char* mask);
// Creates a shortcut from the six fields of a Shortcut value.
void createShortcut(char fields[6][4096]);
// Remembers the chosen destination for the default path (SavePath).
void rememberPath(const char* folder);
// The destination remembered for `path`, replacing it when there is one.
void recallPath(char* path);
// Removes the temporary folder made by this run.
void removeTempFolder();
// The program files folder of the system; false when it is not known.
bool readProgramFilesDir(char* out, int outBytes);
