#include <windows.h>

#include "memory_budget.h"

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

// The user part of the address space: 2 GiB for a 32-bit program without large-address support.
uint64_t addressSpaceLimit() {
  if (sizeof(void*) >= 8) return 0;
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalVirtual) : 0;
}
