#pragma once

// The run from process entry to exit.

// What a front end provides to the run: its resources and the modal start dialog.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Icon, bitmap, text libraries, common controls, text viewers.
  virtual void prepare() = 0;
  // Runs the start dialog modally; returns when it has closed.
  virtual void runStartDialog() = 0;
  // Frees what prepare() made.
  virtual void release() = 0;
  // The end-of-run screen's wait: the dialog shows "Close" and is shown; returns once the user
  // closed it (runState is Closing). `closeAtOnce`: nothing worth reading was shown.
  virtual void waitForClose(bool closeAtOnce) = 0;
  // The module holds a dialog resource named "RTL" (right-to-left layout).
  virtual bool hasRtlResource() { return false; }
  // The module may start itself again with administrator rights when it cannot write where it
  // installs.
  virtual bool elevatesOnDemand() { return false; }
};

// Runs the whole installer and ends the process.
[[noreturn]] void runInstaller(const char* commandLine, FrontEnd& frontEnd);

// Command-line parsing into installerState.switchTail / silentMode / silentSwitch.
void parseCommandLine(const char* commandLine);

// The cancel test of long operations: true once a cancel was asked for (looked at only after
// the first 100 ms of the run's checks); keeps the window answering otherwise.
bool cancelRequestedNow();

// Shown by fatalExit before the process ends.
void endOfRunScreen();

// Reads the archive comment of the module into a new heap text (length 0: no comment).
// ExitOk, or the exit code to end the run with when the module holds no archive or the script
// cannot be trusted (the failure has been reported).
int openScript(const char* modulePath, char** scriptText, int* scriptLength);
// Extracts the whole archive of the module into the current folder; a failure that stops the run
// ends it here (fatalExit), anything else is in the run's exit code.
void extractAll(const char* modulePath);
// The extraction run of the installer, as extractAll, but returning the exit code of a failure
// that stops the run (ExitOk when the walk came to its end; the rest is in the run's exit code).
int extractArchive(const char* modulePath);
// Decodes and checks every entry of an archive without writing anything; a password (or null) is
// used for encrypted entries and headers before any prompt. The run's exit code.
int testArchive(const char* archivePath, const char* password);
