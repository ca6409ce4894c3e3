/*
 * Implements the DiskFile backend on POSIX descriptors: names become native paths, reads and
 * writes are repeated when a signal interrupts them, writes loop over short counts, and times in
 * 100-nanosecond units from 1601 become timespec values for futimens.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk_io.h"
#include "platform/posix_path.h"

// Sharing modes have no counterpart here; a folder is refused as a file, as on Windows.
namespace {
int fdOf(FileHandle handle) { return int(handle); }
}  // namespace

FileHandle ioOpen(const char* name, const WideChar* nameW, bool write, bool) {
  char native[kNameBytes];
  // A path that does not fit the buffer fails as ENAMETOOLONG, so callers see a usual errno.
  if (!nativePath(name, nameW, native, sizeof native)) {
    errno = ENAMETOOLONG;
    return kInvalidHandle;
  }
  int fd = open(native, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  // A directory opens without error on POSIX, so it is refused here with EISDIR.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kInvalidHandle;
  }
  return fd;
}

FileHandle ioCreate(const char* name, const WideChar* nameW) {
  char native[kNameBytes];
  if (!nativePath(name, nameW, native, sizeof native)) {
    errno = ENAMETOOLONG;
    return kInvalidHandle;
  }
  // O_TRUNC empties an existing file, so creating one replaces it.
  int fd = open(native, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kInvalidHandle : fd;
}

bool ioClose(FileHandle handle) { return close(fdOf(handle)) == 0; }

bool ioRead(FileHandle handle, void* buffer, size_t size, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t n = read(fdOf(handle), buffer, size);
    if (n >= 0) {
      *got = size_t(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool ioWrite(FileHandle handle, const void* data, size_t size, size_t* written) {
  *written = 0;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked; the loop continues from where it stopped, and *written
  // counts what did reach the file.
  while (*written < size) {
    ssize_t n = write(fdOf(handle), p + *written, size - *written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes would loop forever, so it ends the call as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    *written += size_t(n);
  }
  return true;
}

bool ioSeek(FileHandle handle, int64_t offset, SeekOrigin origin, int64_t* position) {
  int whence = origin == SeekBegin ? SEEK_SET : origin == SeekCurrent ? SEEK_CUR : SEEK_END;
  off_t result = lseek(fdOf(handle), off_t(offset), whence);
  if (result < 0) return false;
  *position = int64_t(result);
  return true;
}

bool ioTruncate(FileHandle handle) {
  // ftruncate needs a length, so the current offset supplies it.
  off_t here = lseek(fdOf(handle), 0, SEEK_CUR);
  return here >= 0 && ftruncate(fdOf(handle), here) == 0;
}

bool ioFlush(FileHandle handle) { return fdatasync(fdOf(handle)) == 0; }

bool ioLength(FileHandle handle, int64_t* length) {
  struct stat st;
  if (fstat(fdOf(handle), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *length = int64_t(st.st_size);
  return true;
}

bool ioSetLength(FileHandle handle, int64_t length) { return ftruncate(fdOf(handle), off_t(length)) == 0; }

bool ioIsDevice(FileHandle handle) {
  struct stat st;
  return fstat(fdOf(handle), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool ioSetTimes(FileHandle handle, const FileTime*, const FileTime* access, const FileTime* write) {
  // Linux keeps no settable creation time.
  constexpr int64_t kUnitsPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  timespec times[2];
  const FileTime* given[2] = {access, write};
  for (int i = 0; i < 2; i++) {
    if (!given[i]) {
      times[i].tv_sec = 0;
      // UTIME_OMIT leaves that time as it is, so an absent time is not changed.
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    int64_t units = int64_t(*given[i]) - kSecondsFrom1601To1970 * kUnitsPerSecond;
    // Division truncates toward zero, so a time before 1970 is corrected: units -5 give seconds 0
    // and rest -5, then rest 9999995 and seconds -1.
    int64_t seconds = units / kUnitsPerSecond, rest = units % kUnitsPerSecond;
    if (rest < 0) rest += kUnitsPerSecond, seconds--;
    times[i].tv_sec = time_t(seconds);
    times[i].tv_nsec = long(rest * 100);
  }
  return futimens(fdOf(handle), times) == 0;
}
