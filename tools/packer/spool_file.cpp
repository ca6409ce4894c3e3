/*
 * SpoolFile keeps data in a scratch file. write appends and adds to size_, and the first readBack
 * flushes and rewinds once, so later calls stream the content back from the start. Every failure
 * throws PackError with the path and the system's reason.
 */
#include <cerrno>
#include <cstring>

#include "pack_error.h"
#include "packer_fs.h"

// The buffered reading and writing of SpoolFile; the file is made by openScratchFile.

SpoolFile::SpoolFile(const std::string& path) : path_(path), file_(openScratchFile(path)) {
  if (!file_) throw PackError("cannot create " + path + ": " + std::strerror(errno));
}

SpoolFile::~SpoolFile() { std::fclose(file_); }

void SpoolFile::write(const void* data, size_t size) {
  // fwrite may fail without setting errno; ENOSPC is reported in that case.
  if (std::fwrite(data, 1, size, file_) != size)
    throw PackError("cannot write " + path_ + ": " + std::strerror(errno ? errno : ENOSPC));
  size_ += size;
}

size_t SpoolFile::readBack(void* buffer, size_t size) {
  if (!reading_) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
      throw PackError("cannot read back " + path_ + ": " + std::strerror(errno));
    reading_ = true;
  }
  size_t n = std::fread(buffer, 1, size, file_);
  // A zero count without a stream error is the end of the data; a short count is returned as is.
  if (n == 0 && std::ferror(file_)) throw PackError("cannot read back " + path_ + ": " + std::strerror(errno));
  return n;
}
