#pragma once

// Process exit codes; the caller of the installer relies on these values.
enum ExitCode : int {
  ExitOk = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitCrc = 3,
  ExitWrite = 5,
  ExitOpen = 6,
  ExitMemory = 8,
  ExitCreate = 9,
  ExitCancelled = 255,
};
