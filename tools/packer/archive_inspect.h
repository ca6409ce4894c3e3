#pragma once
#include <iosfwd>
#include <string>

#include "command_line.h"

// `kivpack l` and `kivpack t`: read an archive (or installer) with the module's own reader and
// decoders, so that what they show is what the installer will see. Return the exit code.
int runListCommand(const PackOptions& options, std::ostream& out);
int runTestCommand(const PackOptions& options, std::ostream& out);
