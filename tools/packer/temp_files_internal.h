#pragma once
#include <atomic>

// The list of temporary files as the interrupt handlers of temp_files_posix.cpp and
// temp_files_win32.cpp walk it.
struct TempFileNode {
  std::atomic<bool> live{false};
  TempFileNode* next = nullptr;
  // The name follows the node in the same allocation.
  char* path() { return reinterpret_cast<char*>(this + 1); }
};

TempFileNode* firstTempFile();
// Installs the handlers once; later calls do nothing.
void installInterruptHandlers();
