#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "local_time.h"

// The packer's view of the file system. Paths are UTF-8; "/" works as separator everywhere.

struct PathInfo {
  bool isDirectory = false;
  bool isRegular = false;
  uint64_t size = 0;
  uint32_t attributes = 0;  // Windows attribute bits (read-only derived from the owner's write permission)
  LocalStamp mtime, ctime, atime;  // local time; ctime only where the system keeps a creation time
  uint64_t volumeId = 0, fileId = 0;  // identify a folder, to notice link cycles
};

// Whether `c` separates folders in a path here: a slash, and on Windows also a backslash.
bool isPathSeparator(char c);

// False with `error` set when the path cannot be examined (links are followed).
bool statPath(const std::string& path, PathInfo& info, std::string& error);
// The names in a folder, without "." and "..", unsorted. Throws PackError.
std::vector<std::string> listDirectory(const std::string& path);

// Sequential reading of one file.
class InputFile : public ByteSource {
 public:
  explicit InputFile(const std::string& path);  // throws PackError
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  size_t read(void* buffer, size_t size) override;
  bool rewind() override;

 private:
  std::string path_;
  intptr_t handle_;
};

// A scratch file for a Spool, created at `path` and gone from the folder as soon as the process
// no longer needs it, also after a crash or an interrupt where the system allows (POSIX: removed
// right after it is created; Windows: deleted when closed).
class SpoolFile : public Spool {
 public:
  explicit SpoolFile(const std::string& path);  // throws PackError
  ~SpoolFile() override;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  void write(const void* data, size_t size) override;
  uint64_t size() const override { return size_; }
  size_t readBack(void* buffer, size_t size) override;

 private:
  std::string path_;
  std::FILE* file_;
  uint64_t size_ = 0;
  bool reading_ = false;
};
// Opens a new scratch file for reading and writing, as SpoolFile describes; null on failure.
std::FILE* openScratchFile(const std::string& path);

// A new file written through a buffer; patch() rewrites earlier bytes. Until commit() it is removed
// when the object is destroyed, so no half-written file stays behind.
// Writes reach the system in pieces of this size.
constexpr size_t kOutputBuffer = 1 << 20;

class OutputFile : public ByteSink {
 public:
  explicit OutputFile(const std::string& path);  // creates or truncates; throws PackError
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void write(const void* data, size_t size) override;
  uint64_t position() const override { return written_ + buffer_.size(); }
  void patch(uint64_t at, const void* data, size_t size) override;
  // Lets the finished file be run (an installer); nothing to do on Windows.
  void markExecutable();
  // Flushes, closes and renames the file to `finalPath` (replacing it).
  void commit(const std::string& finalPath);

 private:
  void flush();
  void rawWrite(const void* data, size_t size);
  void rawPatch(uint64_t at, const void* data, size_t size);  // bytes already written
  void closeHandle();

  std::string path_;
  intptr_t handle_;
  std::string buffer_;
  uint64_t written_ = 0;
  bool committed_ = false;
};

bool pathExists(const std::string& path);
// The program's arguments in UTF-8 (argv[1..]).
std::vector<std::string> programArguments(int argc, char** argv);
// Whether the path itself is a symbolic link (or, on Windows, a reparse point).
bool isLink(const std::string& path);
// Text typed on the terminal without echo; false when there is no terminal.
bool readSecret(const char* prompt, std::string& out);
bool stdinIsTerminal();
// The folder of the running program (for the default module next to it).
std::string programDirectory();
