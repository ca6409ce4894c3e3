#pragma once
#include "platform/wide.h"

// The one record of an installer run.
enum RunState : int { Running = 0, CancelRequested = 1, Closing = 2 };

struct InstallerState {
  char modulePath[kNameBytes];
  char switchTail[kNameBytes];
  int silentMode;       // 0 interactive, 1 silent, other: automatic start
  bool silentSwitch;    // the silent switch was on the command line
  bool tempMode;
  bool tempDeclined;
  bool savePathEnabled;
  char* scriptText;     // the archive comment, NUL-terminated
  int scriptLength;
  char* htmlText;
  char* licenseText;
  char defaultPath[kNameBytes];
  void* startDialog;    // window handle of the start dialog, or null
  int runState;
  bool overwriteAll;
  bool skipAll;
  bool closeButtonShown;
  bool extracting;
  bool runOver;
  void* dialogIcon;
  void* dialogBitmap;
  char tempFolder[kNameBytes];  // full path of the temporary folder this run created, or empty
  bool elevateOnDemand;   // the module may start itself again with administrator rights
  bool elevatedRun;       // this run was started so, for the destination below
  char elevatedDestination[kNameBytes];
  bool handedOver;        // a run with administrator rights installed; its exit code is this run's
  bool quietMode;         // /quiet: silent, no window, no message box, ends by itself
  char logPath[kNameBytes];  // /log=<file>, as given; empty: no log
};

extern InstallerState installerState;

// 128-byte password typed at the prompt; wiped at the end of the run.
extern char storedPassword[128];
