/*
 * POSIX versions of the packer's file-system calls: path metadata, directory listing, sequential
 * input, output written under a temporary path and renamed into place, unnamed scratch files, and
 * terminal and process helpers. System errors become PackError messages naming the path and the
 * strerror text, unless a bool or null result reports them. An OutputFile stays on the
 * temporary-file list from before it is created until commit renames it or the destructor deletes
 * it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "pack_error.h"
#include "packer_fs.h"
#include "temp_files.h"

namespace {

std::string systemMessage(int err) { return std::strerror(err); }

// Seconds are capped at 59, so a leap second becomes 59, and subSecond counts 100 ns units:
// 123456789 ns gives 1234567. If the conversion fails, the default LocalStamp is returned.
LocalStamp toLocal(const struct timespec& ts) {
  LocalStamp s;
  time_t secs = ts.tv_sec;
  struct tm tmv;
  if (!localtime_r(&secs, &tmv)) return s;
  s.year = tmv.tm_year + 1900, s.month = tmv.tm_mon + 1, s.day = tmv.tm_mday;
  s.hour = tmv.tm_hour, s.minute = tmv.tm_min, s.second = tmv.tm_sec > 59 ? 59 : tmv.tm_sec;
  s.subSecond = uint32_t(ts.tv_nsec / 100);
  return s;
}

}  // namespace

bool statPath(const std::string& path, PathInfo& info, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = systemMessage(errno);
    return false;
  }
  // stat follows links, so this describes the target. Only regular files get a size. A directory
  // gets 0x10 and anything else 0x20, the values the Windows code keeps from its attributes, plus
  // 0x01 when the owner cannot write; ctime stays unset.
  info = PathInfo();
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = info.isRegular ? uint64_t(st.st_size) : 0;
  info.attributes = info.isDirectory ? 0x10 : 0x20;
  if (!(st.st_mode & S_IWUSR)) info.attributes |= 0x01;
  info.mtime = toLocal(st.st_mtim);
  info.atime = toLocal(st.st_atim);
  info.volumeId = uint64_t(st.st_dev);
  info.fileId = uint64_t(st.st_ino);
  return true;
}

std::vector<std::string> listDirectory(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) throw PackError("cannot read folder " + path + ": " + systemMessage(errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, so errno is cleared before each call and a
  // nonzero value after the loop means failure.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    errno = 0;
  }
  int err = errno;
  closedir(d);
  if (err) throw PackError("cannot read folder " + path + ": " + systemMessage(err));
  return names;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PackError("cannot open " + path + ": " + systemMessage(errno));
  handle_ = fd;
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

InputFile::~InputFile() { close(int(handle_)); }

bool InputFile::rewind() { return lseek(int(handle_), 0, SEEK_SET) == 0; }

std::FILE* openScratchFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // With its name removed the file lives only as long as its descriptor, so nothing is left on
  // disk once it closes.
  unlink(path.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}

bool isLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

size_t InputFile::read(void* buffer, size_t size) {
  for (;;) {
    // Retries calls interrupted by a signal; returns 0 at end of file and may return fewer bytes
    // than asked, so callers loop.
    ssize_t n = ::read(int(handle_), buffer, size);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) throw PackError("cannot read " + path_ + ": " + systemMessage(errno));
  }
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  registerTempFile(path);  // before it exists: an interrupt between create and register leaves nothing
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    unregisterTempFile(path);
    throw PackError("cannot create " + path + ": " + systemMessage(err));
  }
  handle_ = fd;
  buffer_.reserve(kOutputBuffer);
}

OutputFile::~OutputFile() {
  if (!committed_) {
    closeHandle();
    unlink(path_.c_str());
    unregisterTempFile(path_);
  }
}

void OutputFile::closeHandle() {
  if (handle_ >= 0) close(int(handle_));
  handle_ = -1;
}

void OutputFile::rawWrite(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(int(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as ENOSPC.
    if (n <= 0) throw PackError("cannot write " + path_ + ": " + systemMessage(n < 0 ? errno : ENOSPC));
    p += n;
    size -= size_t(n);
  }
}

void OutputFile::rawPatch(uint64_t at, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite leaves the file offset alone, so later rawWrite calls still append at the end.
    ssize_t n = pwrite(int(handle_), p, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PackError("cannot write " + path_ + ": " + systemMessage(n < 0 ? errno : ENOSPC));
    p += n, at += uint64_t(n), size -= size_t(n);
  }
}

void OutputFile::commit(const std::string& finalPath) {
  flush();
  // EINVAL means the descriptor cannot be synced, which is not treated as an error.
  if (fsync(int(handle_)) != 0 && errno != EINVAL)
    throw PackError("cannot write " + path_ + ": " + systemMessage(errno));
  int rc = close(int(handle_));
  // Cleared before the result is checked, so the destructor does not close it twice; it still
  // deletes the file because committed_ stays false.
  handle_ = -1;
  if (rc != 0) throw PackError("cannot write " + path_ + ": " + systemMessage(errno));
  if (rename(path_.c_str(), finalPath.c_str()) != 0)
    throw PackError("cannot rename " + path_ + " to " + finalPath + ": " + systemMessage(errno));
  committed_ = true;
  unregisterTempFile(path_);
}

void OutputFile::markExecutable() {
  // umask can be read only by setting it, so it is restored at once; a mask of 022 gives 0755.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(int(handle_), 0777 & ~mask) != 0) throw PackError("cannot make " + path_ + " executable: " + systemMessage(errno));
}

std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool stdinIsTerminal() { return isatty(0) != 0; }

bool readSecret(const char* prompt, std::string& out) {
  // The controlling terminal is used even when stdin is redirected; without one the result is
  // false.
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios old;
  if (tcgetattr(fd, &old) != 0) {
    close(fd);
    return false;
  }
  struct termios quiet = old;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  quiet.c_lflag |= ICANON;
  if (::write(fd, prompt, std::strlen(prompt)) < 0) {}
  tcsetattr(fd, TCSAFLUSH, &quiet);
  out.clear();
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') out += c;
  tcsetattr(fd, TCSAFLUSH, &old);
  if (::write(fd, "\n", 1) < 0) {}
  close(fd);
  return true;
}

std::string programDirectory() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so one byte is kept free for it; failure yields the current
  // directory.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool isPathSeparator(char c) { return c == '/'; }
