#pragma once
#include <string>

// Text in a Windows ANSI code page (1250..1258 and the like), as the Windows module shows it.
// Converts UTF-8 text; a character the code page lacks becomes "?" and the result is false.
// Unknown code pages leave `out` empty and give false.
bool utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out);
