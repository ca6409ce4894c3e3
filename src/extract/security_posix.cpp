#include "extract/extra_info.h"

// Systems outside the NT family keep no Windows security descriptors.
bool applySecurityDescriptor(const char*, const WideChar*, const uint8_t*, size_t) { return false; }
