#include <windows.h>
// ntsecapi.h needs windows.h first; it maps RtlGenRandom to advapi32's SystemFunction036.
#include <ntsecapi.h>

#include "encryption.h"

bool makeRandomSalt(uint8_t salt[kEntrySaltBytes]) { return RtlGenRandom(salt, ULONG(kEntrySaltBytes)) != FALSE; }
