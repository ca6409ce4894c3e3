#include "platform/printable_text.h"

// The ANSI code page here is UTF-8.
void makePrintable(char* text) { makePrintableUtf8(text); }
