#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

void preferLargePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  // madvise wants whole pages: the part of the block between its first and last page boundary.
  const uintptr_t page = 4096;
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}
