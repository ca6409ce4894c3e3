#include "packer_fs.h"

// The buffering of OutputFile; the system calls are in packer_fs_posix.cpp / packer_fs_win32.cpp.

void OutputFile::flush() {
  rawWrite(buffer_.data(), buffer_.size());
  written_ += buffer_.size();
  buffer_.clear();
}

void OutputFile::write(const void* data, size_t size) {
  if (buffer_.size() + size > kOutputBuffer) flush();
  if (size >= kOutputBuffer) {
    rawWrite(data, size);
    written_ += size;
  } else {
    buffer_.append(static_cast<const char*>(data), size);
  }
}

void OutputFile::patch(uint64_t at, const void* data, size_t size) {
  if (at >= written_) {  // still in the buffer
    buffer_.replace(size_t(at - written_), size, static_cast<const char*>(data), size);
    return;
  }
  flush();
  rawPatch(at, data, size);
}
