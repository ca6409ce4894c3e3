// The few language-runtime pieces the module needs, taken from the process heap, so that the
// static C++ runtime (with its exception machinery) is not linked into the module.
#include <windows.h>

#include <cstddef>
#include <cstdlib>

#include "installer/errors.h"

void* operator new(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) failOutOfMemory();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

extern "C" void __cxa_pure_virtual() { ExitProcess(ExitFatal); }
