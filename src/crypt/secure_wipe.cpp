#include "crypt/secure_wipe.h"

#include <cstring>

void secureWipe(void* data, size_t size) {
  if (!data || size == 0) return;
  std::memset(data, 0, size);
  // The empty statement claims to read the memory, so the stores above must happen.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
