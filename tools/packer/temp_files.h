#pragma once
#include <string>

// Files the packer writes under a temporary name until they are complete. They are registered
// here so that an interrupt (Ctrl+C, SIGINT, SIGTERM) removes them before the process ends:
// exit code 130 after an interrupt, 143 after a termination request. The first registration
// installs the handlers. Registered names are kept in a list that the handler can walk without
// taking locks or allocating memory.
void registerTempFile(const std::string& path);
// The file is gone or has its final name: an interrupt leaves it alone from now on.
void unregisterTempFile(const std::string& path);

// Interrupts wait while a group of renames runs, so that a set of volumes is never left half renamed.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};
