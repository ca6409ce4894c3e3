/*
 * Implements renamePath with std::rename, which counts as success on a zero return.
 */
#include <cstdio>

#include "extract/output_file.h"

bool renamePath(const char* from, const char* to) { return std::rename(from, to) == 0; }
