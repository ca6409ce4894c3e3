#include "platform/memory.h"

// Large pages on Windows need a privilege an installer does not hold: normal pages.
void preferLargePages(void*, size_t) {}
