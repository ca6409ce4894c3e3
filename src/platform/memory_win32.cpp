#include "platform/memory.h"

// Large pages on Windows need a privilege an installer does not hold: normal pages.
void* tryAllocateLarge(size_t size) { return tryAllocate(size); }

void freeLarge(void* block, size_t) { freeMemory(block); }
