#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/disk_file.h"

// Backend primitives of DiskFile (disk_io_win32.cpp, disk_io_posix.cpp). No reports here.
FileHandle ioOpen(const char* name, const WideChar* nameW, bool write, bool shareWrite);
FileHandle ioCreate(const char* name, const WideChar* nameW);
bool ioClose(FileHandle handle);
bool ioRead(FileHandle handle, void* buffer, size_t size, size_t* got);
bool ioWrite(FileHandle handle, const void* data, size_t size, size_t* written);
bool ioSeek(FileHandle handle, int64_t offset, SeekOrigin origin, int64_t* position);
bool ioTruncate(FileHandle handle);
// Returns once the file's data has reached the disk.
bool ioFlush(FileHandle handle);
// The length of a regular file in one call; false for devices and pipes.
bool ioLength(FileHandle handle, int64_t* length);
// Sets the end of the file without moving the position; false where the backend cannot.
bool ioSetLength(FileHandle handle, int64_t length);
bool ioIsDevice(FileHandle handle);
// Absent times are null.
bool ioSetTimes(FileHandle handle, const FileTime* creation, const FileTime* access, const FileTime* write);
