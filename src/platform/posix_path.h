#pragma once
#include "platform/wide.h"

// The name as the Linux file system takes it: the ANSI (UTF-8) name, or the converted wide name
// when there is no ANSI one, with every '\' turned into '/'. False when it does not fit.
bool nativePath(const char* name, const WideChar* nameW, char* out, int outBytes);
