#pragma once

// The password and next-volume questions of the archive and extraction code, over the
// front end's prompts.

// Takes the run's stored password, or asks for it once; true when `out` is not empty.
// Cancel asks the run to stop (runState CancelRequested) and gives false.
bool promptPassword(const char* shownName, char* out, int outSize);
// Asks for the volume that could not be opened; true for OK (volumeName holds the new name).
bool promptNextVolume(char* volumeName, int nameBytes);
