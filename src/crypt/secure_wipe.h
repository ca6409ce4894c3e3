#pragma once
#include <cstddef>

// Overwrites memory that held a secret with zeros. Unlike a plain memset, the compiler cannot
// drop the writes as dead stores even when the memory is freed or goes out of scope right after.
void secureWipe(void* data, size_t size);
