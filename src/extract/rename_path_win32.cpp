/*
 * Implements renamePath with MoveFileA, which fails when the target already exists.
 */
#include <windows.h>

#include "extract/output_file.h"

bool renamePath(const char* from, const char* to) { return MoveFileA(from, to) != 0; }
