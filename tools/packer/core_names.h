#pragma once
#include <string>

#include "archive/command_options.h"

// The module's core takes names in the system's ANSI code page, with a UTF-16 form beside them
// that it uses on Windows; the packer's names are UTF-8. On Linux the ANSI form is UTF-8 itself.

// Sets the archive name of `options` from a UTF-8 path, made absolute when `absolute` (for a run
// that changes the current folder). False when the name does not fit the core's buffers.
bool setCoreArchiveName(const std::string& path, bool absolute, CommandOptions& options);

// Creates the folder and those above it and makes it the current folder; `previous` receives
// the folder to return to with leaveFolder. False when it cannot be entered.
bool enterFolder(const std::string& path, std::string& previous);
void leaveFolder(const std::string& previous);

// The password as the core and the installer's password box take it: text in the ANSI code page.
// False when a character of the UTF-8 `password` has no form there (nobody could type it into
// the installer).
bool toCorePassword(const std::string& password, std::string& out);
// Puts the password given on the command line into `options`, as toCorePassword makes it; false
// with the reason on standard error when it cannot be.
bool copyCorePassword(const std::string& password, CommandOptions& options);

// A text of the core (a message with a name in it, in the ANSI code page) as UTF-8, to be shown:
// control characters become '?' (makePrintableUtf8).
std::string coreTextToUtf8(const char* text);
