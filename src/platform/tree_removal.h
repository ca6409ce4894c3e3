#pragma once

// Removes `path` and, when it is a folder, everything in it; links are removed as links, never
// followed. Makes system calls only and allocates nothing, so that a signal handler may call it.
// Linux only (Windows deletes through the shell).
void removeTree(const char* path);
