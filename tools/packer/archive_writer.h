#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "local_time.h"
#include "method29_encoder.h"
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

// Supplies the files of a multi-volume archive, one after the other.
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Ends the current volume (its bytes are complete) and returns the sink of the next one.
  virtual ByteSink& nextVolume() = 0;
};

struct WriterOptions {
  NameForm nameForm = NameForm::Auto;
  bool solid = false;
  int method = 0;            // 0 stores, 1..5 compress with method 29 at that level
  bool filters = false;      // standard filters where the content calls for them
  Method29Options::Ppm ppm = Method29Options::Ppm::Never;  // PPMd blocks (see Method29Options)
  // With ppm Auto and a value above 0: PPMd is kept only where it makes a file at least this many
  // percent smaller than LZ alone. Each file held in memory is compressed both ways and the smaller
  // form (by that margin) is kept; files that stream through, and every file of a solid archive,
  // get LZ alone.
  int ppmMinGainPercent = 0;
  int ppmOrder = 19;
  int ppmMemoryMb = 128;
  std::string password;      // non-empty: file data is encrypted
  bool encryptHeaders = false;  // with a password: every header after the main header, and the comment
  int encryptionVersion = 36;   // 29 or 36: which key derivation encrypted entries and headers use
  uint8_t hostOs = 2;
  uint64_t volumeSize = 0;  // with a VolumeSource: the size at which a volume ends (whole file)
  // Compressed files up to this size are held in memory (non-solid archives; see holdsInMemory).
  uint64_t holdLimit = uint64_t(64) << 20;
  // Where the packed data of a larger file waits until it is known to be smaller than the file
  // (without it: in memory).
  std::function<std::unique_ptr<Spool>()> makeSpool;
};

// A file compressed away from the writer, on any thread: its bytes, their packed form and the
// running CRC register, exactly as addFile computes them for a file it holds in memory.
struct PrepackedFile {
  std::vector<uint8_t> raw;
  std::vector<uint8_t> packed;
  uint32_t crc = 0;
  bool grew = false;  // the file had more bytes than its entry's size; they were left out
  bool ppm = false;  // the packed form holds PPMd blocks
};

// Writes a format-2.9 archive: marker and main header, an optional comment, entries, the end block.
// Data streams through in bounded memory; a header whose CRC and packed size are known only after
// the data is written first and rewritten in place. Failures throw PackError.
class ArchiveWriter {
 public:
  // `volumes` is needed when options.volumeSize is set; `sink` is then the first volume.
  ArchiveWriter(ByteSink& sink, const WriterOptions& options, VolumeSource* volumes = nullptr);
  ~ArchiveWriter();

  void begin();
  // The "CMT" sub-block; `utf16` marks data that is UTF-16 little-endian.
  void addComment(const std::string& data, bool utf16);
  void addDirectory(const EntryInfo& entry);
  // Stores or compresses entry.size bytes read from `data`; a source that ends early is an error,
  // one that goes on is cut at entry.size (lastFileGrew() tells). A file whose compressed form
  // is not smaller is stored (in a solid archive from 4 MiB on; the next file then starts a new
  // solid stream). Returns the CRC32 of the data.
  uint32_t addFile(const EntryInfo& entry, ByteSource& data);
  // Whether addFile holds a file of this size in memory (compressed, non-solid, up to 64 MiB).
  // Such a file may be compressed ahead by a FilePrepacker, on any thread; addPrepacked() then
  // writes exactly the entry that addFile would have written.
  static bool holdsInMemory(const WriterOptions& options, uint64_t size);
  uint32_t addPrepacked(const EntryInfo& entry, const PrepackedFile& file);
  // Whether the source of the last file added had more bytes than the entry's size.
  bool lastFileGrew() const { return lastFileGrew_; }
  void finish();
  // Whether a file went in with PPMd blocks: the installer then needs the model's memory.
  bool usedPpm() const { return usedPpm_; }

 private:
  class PackedOutput;
  struct HeaderFields {
    uint16_t flags;
    uint8_t method;
    uint64_t packedSize;
    uint32_t crc;
    bool largeSizes;
  };
  friend class FilePrepacker;
  // Reads entry.size bytes into `take`; true when the source has more.
  static bool readAll(const EntryInfo& entry, ByteSource& data,
                      const std::function<void(const uint8_t*, size_t)>& take, uint32_t& crc);
  HeaderFields startEntry(const EntryInfo& entry, const EncodedName& name);
  void putHeld(PackedOutput& out, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& packed);
  void putSpooled(PackedOutput& out, const EntryInfo& entry, Spool& spool, ByteSource& data, uint32_t& crc);
  void markStored();
  bool continuesSolid() const;
  uint32_t endEntry(const EntryInfo& entry, const EncodedName& name, uint32_t crc);
  std::string fileHeader(const EntryInfo& entry, const HeaderFields& f, const std::string& nameBytes) const;
  void writeHeader(const std::string& plain);
  void patchHeader(uint64_t at, const std::string& plain);
  std::string sealHeader(const std::string& plain) const;
  void writeVolumeStart(bool first);
  void writeEndBlock(bool moreVolumes);
  size_t sealedSize(size_t plainSize) const;
  // Starts the next volume when fewer than `needed` bytes fit in this one (and it holds any entry).
  void makeRoom(uint64_t needed);
  // Packed bytes of the current entry, split into parts at volume ends.
  void emitPacked(const uint8_t* data, size_t size);
  void splitEntry();

  ByteSink* sink_;
  VolumeSource* volumes_;
  bool volumeHasEntries_ = false;
  // The entry being written: its header fields, where its current part's header is, and the part's
  // packed bytes and their CRC (a part that continues in the next volume stores that CRC).
  const EntryInfo* entry_ = nullptr;
  std::string entryName_;
  HeaderFields part_{};
  uint64_t partHeaderPos_ = 0, partPacked_ = 0;
  uint32_t partCrc_ = 0;
  WriterOptions options_;
  bool anyFileWritten_ = false;
  bool restartSolid_ = false;  // the last file was stored: the next one does not continue the solid stream
  bool lastFileGrew_ = false;
  uint8_t salt_[8] = {};
  std::unique_ptr<EntryKey> key_;
  std::unique_ptr<Method29Encoder> encoder_;
  std::unique_ptr<Method29Encoder> trialEncoder_;  // PPMd tried against LZ (ppmMinGainPercent)
  std::vector<uint8_t>* trialTarget_ = nullptr;
  bool usedPpm_ = false;
  PackedOutput* encoderTarget_ = nullptr;  // where the encoder's bytes go for the current file
  std::vector<uint8_t>* encoderHeld_ = nullptr;  // instead, when the file's packed data is held
  Spool* encoderSpool_ = nullptr;               // instead, when it waits in a spool
};

// Compresses files that ArchiveWriter::holdsInMemory, each as a stream of its own, the way the
// writer does; one instance per thread (its encoder is reused from file to file).
class FilePrepacker {
 public:
  explicit FilePrepacker(const WriterOptions& options);
  ~FilePrepacker();
  PrepackedFile pack(const EntryInfo& entry, ByteSource& data);

 private:
  WriterOptions options_;
  std::vector<uint8_t>* target_ = nullptr;
  std::unique_ptr<Method29Encoder> encoder_;
  std::unique_ptr<Method29Encoder> trialEncoder_;
};

// How the writer's encoders are set up: with a PPMd gain margin, the main encoder codes LZ alone
// and a second one (non-solid archives only) tries PPMd on each held file.
Method29Options mainEncoderOptions(const WriterOptions& options);
bool wantsPpmTrial(const WriterOptions& options);
Method29Options trialEncoderOptions(const WriterOptions& options);
// Compresses `raw` with the trial encoder into `trial`; true when its PPMd form is to replace
// `packed` (the LZ form of the same file).
bool ppmTrialWins(Method29Encoder& trialEncoder, std::vector<uint8_t>& trial, const std::vector<uint8_t>& raw,
                  const std::vector<uint8_t>& packed, int minGainPercent);
