#pragma once
#include <cstdint>

class StartView;

// The behaviour of the start dialog, shared by the front ends: each front end calls these from
// its own dialog (or console) loop.

// Initialisation: reads the script, runs its early passes, the license, and presses Install in
// the silent modes (returns true when Install must be pressed now: `synchronous` tells whether
// before the dialog is shown).
struct StartInitResult {
  bool pressInstall;
  bool synchronous;
};
StartInitResult startDialogInit(StartView& view);
// The Install (later Close) command.
void startDialogInstall(StartView& view);
// The Cancel command (also the close box).
void startDialogCancel(StartView& view);

// Progress in percent, as the progress bar shows it. Whole 64-bit positions: a file or volume
// above 4 GiB must not wrap back to 0 %.
uint32_t percentOf(uint64_t done, uint64_t total);

// The start view of the running dialog (null while none exists).
StartView* currentStartView();
