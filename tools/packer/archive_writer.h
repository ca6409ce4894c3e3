#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "local_time.h"
#include "name_encoding.h"

class Method29Encoder;
struct EntryKey;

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
  int method = 0;            // 0 stores, 1..5 compress with method 29 at that level
  std::string password;      // non-empty: file data is encrypted
  bool encryptHeaders = false;  // with a password: every header after the main header, and the comment
  uint8_t hostOs = 2;
};

// Writes a format-2.9 archive: marker and main header, an optional comment, entries, the end block.
// Data streams through in bounded memory; a header whose CRC and packed size are known only after
// the data is written first and rewritten in place. Failures throw PackError.
class ArchiveWriter {
 public:
  ArchiveWriter(ByteSink& sink, const WriterOptions& options);
  ~ArchiveWriter();

  void begin();
  // The "CMT" sub-block; `utf16` marks data that is UTF-16 little-endian.
  void addComment(const std::string& data, bool utf16);
  void addDirectory(const EntryInfo& entry);
  // Stores or compresses entry.size bytes read from `data`; a source that ends early is an error.
  // Returns the CRC32 of the data.
  uint32_t addFile(const EntryInfo& entry, ByteSource& data);
  void finish();

 private:
  class PackedOutput;
  struct HeaderFields {
    uint16_t flags;
    uint8_t method;
    uint64_t packedSize;
    uint32_t crc;
    bool largeSizes;
  };
  std::string fileHeader(const EntryInfo& entry, const HeaderFields& f, const std::string& nameBytes) const;
  void writeHeader(const std::string& plain);
  void patchHeader(uint64_t at, const std::string& plain);
  std::string sealHeader(const std::string& plain) const;

  ByteSink& sink_;
  WriterOptions options_;
  bool anyFileWritten_ = false;
  uint8_t salt_[8] = {};
  std::unique_ptr<EntryKey> key_;
  std::unique_ptr<Method29Encoder> encoder_;
  PackedOutput* encoderTarget_ = nullptr;  // where the encoder's bytes go for the current file
};
