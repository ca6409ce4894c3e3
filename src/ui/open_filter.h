#pragma once

// The filter list of the file-open dialog behind the next-volume prompt's Browse button: pairs of
// display text and pattern, each ending in a NUL, and a closing empty entry. With a mask, its own
// entry (text and pattern both the mask) comes first, then "All files" with "*". The block is
// sized from the texts, so a name of any length fits; free it with freeMemory.
char* makeOpenFilter(const char* mask, const char* allFilesText);
