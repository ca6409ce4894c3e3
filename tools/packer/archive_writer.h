#pragma once
#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "local_time.h"
#include "name_encoding.h"

// One file or folder as it goes into the archive.
struct EntryInfo {
  std::string name;  // UTF-8, components separated by "\"
  bool isDirectory = false;
  uint32_t attributes = 0;  // Windows attribute bits
  uint64_t size = 0;        // bytes the data source delivers
  LocalStamp mtime;         // stored in the DOS field (and the extended field when it has more)
  LocalStamp ctime, atime, arctime;  // stored in the extended field when set
};

struct WriterOptions {
  NameForm nameForm = NameForm::Auto;
  bool solid = false;
  uint8_t hostOs = 2;
};

// Writes a format-2.9 archive: marker and main header, an optional comment, entries, the end block.
// Failures throw PackError.
class ArchiveWriter {
 public:
  ArchiveWriter(ByteSink& sink, const WriterOptions& options);

  void begin();
  // The "CMT" sub-block; `utf16` marks data that is UTF-16 little-endian.
  void addComment(const std::string& data, bool utf16);
  void addDirectory(const EntryInfo& entry);
  // Stores entry.size bytes read from `data`; a source that ends early is an error.
  // Returns the CRC32 of the data.
  uint32_t addStoredFile(const EntryInfo& entry, ByteSource& data);
  void finish();

 private:
  std::string fileHeader(const EntryInfo& entry, uint16_t flags, uint8_t method, uint64_t packedSize,
                         uint32_t crc, const EncodedName& name) const;

  ByteSink& sink_;
  WriterOptions options_;
  bool anyFileWritten_ = false;
};
