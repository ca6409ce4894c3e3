/*
 * Wraps malloc, realloc and free. The OrDie forms pass a null result to the registered handler,
 * and abort if the handler returns or none is set.
 */
#include "platform/memory.h"

#include <cstdlib>

namespace {
OutOfMemoryHandler outOfMemory = nullptr;

void* orDie(void* p) {
  if (!p) {
    if (outOfMemory) outOfMemory();
    std::abort();  // no handler set: nothing sensible can go on
  }
  return p;
}
}  // namespace

// A zero size becomes one byte, so null means only that memory ran out.
void* tryAllocate(size_t size) { return std::malloc(size ? size : 1); }

void* tryReallocate(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void freeMemory(void* block) { std::free(block); }

void* allocOrDie(size_t size) { return orDie(tryAllocate(size)); }

void* reallocOrDie(void* block, size_t size) { return orDie(tryReallocate(block, size)); }

void setOutOfMemoryHandler(OutOfMemoryHandler handler) { outOfMemory = handler; }
