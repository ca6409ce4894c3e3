#pragma once
#include "archive/platform_api.h"

class ArchiveFile;
struct CommandOptions;

// Applies the service sub-block just read ("ACL" security descriptor, "STM" alternate stream)
// to the output written last. Only on systems of the NT family; elsewhere nothing happens.
void setExtraInfo(const CommandOptions& options, ArchiveFile& archive, const char* name, const WideChar* nameW);
void restoreSecurity(ArchiveFile& archive, const char* name, const WideChar* nameW);
void restoreStream(ArchiveFile& archive, const char* name, const WideChar* nameW);
// Builds the full name of a stream: the file name (".\" in front of a one-character name) and
// the stored stream name. False when the stored name is no plain stream name (it must start
// with ":" and hold no path separator) or the result would not fit `outUnits` - 1 units.
bool buildStreamName(const WideChar* fileName, const uint8_t* storedName, size_t storedBytes, WideChar* out,
                     size_t outUnits);

// Applies a self-relative security descriptor to a file; false when the system refuses it.
bool applySecurityDescriptor(const char* name, const WideChar* nameW, const uint8_t* descriptor, size_t size);
