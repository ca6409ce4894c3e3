#pragma once
#include <string>

#include "command_line.h"

// `kivpack a`: builds the archive or installer. Returns the exit code; messages go to stdout/stderr.
int runAddCommand(const PackOptions& options);

// The comment file's bytes as they are stored: `utf16` set when they are UTF-16 little-endian.
struct CommentData {
  std::string bytes;
  bool utf16 = false;
};
// UTF-16 with a byte-order mark stays UTF-16; UTF-8 with characters beyond ASCII becomes UTF-16 so that
// every system shows it in its own code page; ASCII and other 8-bit text are kept as they are.
CommentData prepareComment(const std::string& fileBytes);

// The file name of volume `index` (from 1) of a multi-volume archive whose single-file name would be
// `target`: "name.part1.ext", then "name.part2.kiv", ... An installer's ".exe" (or ".sfx") is kept
// for the first volume only; the installer looks for the later ones under ".kiv". A target without
// extension keeps none.
std::string volumeFileName(const std::string& target, unsigned index);

// The archive's file name: ".kiv" added when the name has no extension (".exe" for an installer
// built from a ".exe" module).
std::string archiveFileName(const PackOptions& options, const std::string& modulePath);

// The module used by -sfx without a name: kivsfx (kivsfx.exe on Windows) next to kivpack.
std::string defaultModule();
