#pragma once
#include <cstdint>

#include "platform/growable_array.h"

class ArchiveFile;
class DiskFile;

// The archive comment (the installer script) as ANSI text without terminator. False when the
// archive has none or it cannot be read; the archive's position is the same afterwards.
bool readComment(ArchiveFile& archive, GrowableArray<uint8_t>& text);
// Decodes the "CMT" sub-block just read into ANSI text; its size, 0 on failure.
size_t readCommentData(ArchiveFile& archive, GrowableArray<uint8_t>& text);
// Reads, decodes and checks the data of the service sub-block just read, into exactly one of
// the two outputs.
bool readSubBlockData(ArchiveFile& archive, GrowableArray<uint8_t>* outBuffer, DiskFile* outFile);
