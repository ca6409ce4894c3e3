#pragma once
#include "platform/elevation.h"

class StartView;

// Installing where this process may not write (Program Files for a standard user, or for an
// administrator whose rights are filtered): the module starts itself again with administrator
// rights for the installation, and ends with that run's exit code.
//
// The second run's command line is the module, the switch below with the chosen destination in
// double quotes, then the first run's command-line tail. The switch also says that the license
// was accepted, and it keeps that run from starting yet another one.
constexpr char kElevatedSwitch[] = "/elevated-install";

// Takes the switch and its destination off the front of a command-line tail, leaving the rest of
// the tail in place. False, and the tail untouched, when the tail does not start with it.
bool takeElevatedSwitch(char* tail, char* destination, int destinationBytes);

// The decision: only access denied, only where the module may ask for rights, never twice.
bool restartPlanned(WriteAccess access, bool elevatedRun, bool mayElevate);

// Whether installing into `destination` would start the module again (the shield on Install).
bool destinationNeedsElevation(const char* destination);

enum class ElevatedInstall { NotNeeded, Ended, Declined };
// Called by Install before anything is written: when `destination` needs it, runs the module
// again with administrator rights (the dialog hidden meanwhile) and keeps its exit code as this
// run's. Declined: the user refused, nothing was installed.
ElevatedInstall installElevatedIfNeeded(StartView& view, const char* destination);
