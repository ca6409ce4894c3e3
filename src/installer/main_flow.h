#pragma once

// The run from process entry to exit. The front end calls runInstaller from its entry point.
[[noreturn]] void runInstaller(const char* commandLine);

// Command-line parsing into installerState.switchTail / silentMode / silentSwitch.
void parseCommandLine(const char* commandLine);

// The cancel test of long operations: ends the run with ExitCancelled once a cancel was asked for.
void cancelCheck();

// Shown by fatalExit before the process ends.
void endOfRunScreen();
