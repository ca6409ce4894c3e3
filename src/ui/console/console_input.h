#pragma once

// Reads one line from standard input without its line end; false at the end of input.
// With `hidden` set and a terminal on standard input, the typed characters are not echoed.
bool readInputLine(char* out, int outBytes, bool hidden = false);
