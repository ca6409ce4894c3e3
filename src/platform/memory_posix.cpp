#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory.h"

namespace {

#ifdef MADV_HUGEPAGE
const size_t kLargePage = size_t(2) << 20;

size_t mappedLength(size_t size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) & ~(page - 1);
}
#endif

}  // namespace

void* tryAllocateLarge(size_t size) {
#ifdef MADV_HUGEPAGE
  if (size >= kLargePage) {
    // Map a large page more than needed and give back what lies before the first boundary and
    // after the block: malloc would place the block anywhere, and the parts of it outside whole
    // aligned large pages stay on small ones.
    size_t length = mappedLength(size), span = length + kLargePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t block = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (block > start) munmap(p, block - start);
    uintptr_t end = block + length, spanEnd = start + span;
    if (spanEnd > end) munmap(reinterpret_cast<void*>(end), spanEnd - end);
    madvise(reinterpret_cast<void*>(block), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(block);
  }
#endif
  return tryAllocate(size);
}

void freeLarge(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  if (size >= kLargePage) {
    munmap(block, mappedLength(size));
    return;
  }
#endif
  freeMemory(block);
}
