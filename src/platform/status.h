#pragma once
#include <cstdint>

// What an operation of the layers below the installer came to. Only the installer turns it into
// the process's exit code (and only it ends the process); the packer has its own meaning for it.
// The kinds are those the exit codes tell apart.
enum class Status : uint8_t {
  Ok,
  Warning,    // done, but something was left out or looked wrong
  Fatal,      // a read or seek failed, or there is no archive where one must be
  Crc,        // damaged data or headers
  Write,      // a write failed and was not retried
  Open,       // the archive could not be opened
  Memory,     // an allocation failed
  Create,     // an output could not be created
  Cancelled,  // the user asked the run to stop
};

// Keeps the weightier of two outcomes: a warning or a cancel never hides anything else, a fatal
// failure hides only a warning, and each specific failure replaces what was there.
inline void mergeStatus(Status& into, Status status) {
  switch (status) {
    case Status::Ok:
      break;
    case Status::Warning:
    case Status::Cancelled:
      if (into == Status::Ok) into = status;
      break;
    case Status::Fatal:
      if (into == Status::Ok || into == Status::Warning) into = status;
      break;
    default:
      into = status;
      break;
  }
}
