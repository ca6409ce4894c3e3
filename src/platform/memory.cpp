#include "platform/memory.h"

#include <cstdlib>

#include "installer/errors.h"

void* allocOrDie(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) failOutOfMemory();
  return p;
}

void* reallocOrDie(void* block, size_t size) {
  void* p = std::realloc(block, size ? size : 1);
  if (!p) failOutOfMemory();
  return p;
}

void freeMemory(void* block) { std::free(block); }
