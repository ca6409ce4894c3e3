#pragma once
#include "platform/wide.h"

// The switches that deployment tools give an installer, beside the silent switch:
//   /quiet        a silent run that never shows a window or a message box and ends by itself
//   /log=<file>   the run's log (the name in double quotes when it holds blanks)
// Like the silent switch they are found outside double quotes, led by a slash anywhere or by a
// minus at the start or after a blank, and end at a blank or the end; case is ignored.
struct DeploymentSwitches {
  bool quiet;
  char logPath[kNameBytes];  // empty: no log
};

// Finds both in a command-line tail. /log= and its value come out of the tail: the log is this
// run's, not that of the programs the tail is passed on to. /quiet stays, as the silent switch does.
void takeDeploymentSwitches(char* tail, DeploymentSwitches& out);
