/*
 * Reads physical memory and the address-space limit through POSIX calls, reporting 0 where the
 * value is unknown or unlimited.
 */
#include <sys/resource.h>
#include <unistd.h>

#include "memory_budget.h"

uint64_t physicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

uint64_t addressSpaceLimit() {
  struct rlimit r;
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
  return uint64_t(r.rlim_cur);
}
