#pragma once

#include <cstdio>

// Reads one line from standard input without its line end; false at the end of input.
// With `hidden` set and a terminal on standard input, the typed characters are not echoed.
// `promptStream` holds the prompt; it gets the line end that no terminal echoed.
bool readInputLine(char* out, int outBytes, FILE* promptStream, bool hidden = false);
