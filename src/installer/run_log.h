#pragma once

// The run's log, asked for with /log=<file>: a UTF-8 text of every information and error line of
// the run, each led by the date and time, between a head (the module's version, the command line)
// and a last line with the exit code. Each line is written when it is made, so a run that is
// killed leaves its log up to then.

// Creates the log, or appends to it (a run started again with administrator rights writes into
// its first run's log), and writes its head. A relative name is taken from the current folder.
// False when it cannot be created.
bool openRunLog(const char* path, bool append, const char* commandLine);
bool runLogOpen();
// The full name of the open log.
const char* runLogPath();
// One line of the run (text in the ANSI code page); error lines are marked.
void writeRunLog(const char* text, bool isError);
// Closed while a run started again with administrator rights writes into it, and opened again
// afterwards.
void suspendRunLog();
void resumeRunLog();
// The last line, with the exit code; the log is closed.
void closeRunLog(int exitCode);
