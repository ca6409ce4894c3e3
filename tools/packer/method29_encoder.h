#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BitWriter;

// A filter record ready to be sent: the flag byte (bits 0x80, 0x40, 0x20, 0x10, 0x08 as the
// record needs them; the encoder fills in the low three length bits) and the record body.
struct FilterRecord {
  uint8_t flags = 0;
  std::vector<uint8_t> body;
};

// A filter chosen for a range of the data about to be compressed. The hook has already put
// the range into its transformed form; `makeRecord` builds the record once the encoder knows
// how far ahead of the decoder's write position the range starts.
struct PlannedFilter {
  uint64_t offset = 0;  // offset of the range within the chunk passed to planChunk
  uint32_t length = 0;
  std::function<FilterRecord(uint32_t startAhead)> makeRecord;
};

// Decides filters for the data of a file. Called once per chunk (up to 4 MiB) in file order.
class Method29FilterHook {
 public:
  virtual ~Method29FilterHook() = default;
  // `data` may be rewritten in place (forward transform); `fileOffset` is the chunk's offset
  // in the file. Planned ranges must lie inside the chunk, in increasing order, disjoint.
  virtual void planChunk(uint8_t* data, size_t size, uint64_t fileOffset,
                         std::vector<PlannedFilter>& out) = 0;
  // A non-solid file starts: the decoder forgets every filter sent so far.
  virtual void resetFilters() {}
};

// Encodes a block of data as a PPMd block. The encoder calls `wantBlock` for each block of
// data; when it returns true the block goes to `encodeBlock`, which writes the block header
// (starting at a byte boundary) and the symbols, and ends the block with the escape that makes
// the decoder read LZ tables again (or, for the file's last block, the end-of-file escape).
class Method29PpmdHook {
 public:
  virtual ~Method29PpmdHook() = default;
  virtual bool wantBlock(const uint8_t* data, size_t size) = 0;
  virtual void encodeBlock(const uint8_t* data, size_t size, bool lastOfFile, BitWriter& out) = 0;
};

struct Method29Options {
  int level = 3;  // 1 (fastest) .. 5 (smallest); method byte 0x30 + level
  Method29FilterHook* filters = nullptr;  // optional, not owned
  Method29PpmdHook* ppmd = nullptr;       // optional, not owned
};

// What the decoder does with its Huffman tables after the end of a file.
enum class TableCarry {
  Keep,   // end bits "00": a following solid file goes on with the current tables
  Renew,  // end bits "01": a following solid file starts by reading a new table set
};

// Method-29 LZ compressor (unpack version 29). Data comes in through write() in pieces of any
// size; packed bytes leave through the sink as they are ready, so files of any size stream
// through a bounded amount of memory (about 40 MiB). One instance encodes a sequence of files;
// each file's packed data is complete and byte-aligned when endFile() returns.
class Method29Encoder {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;

  Method29Encoder(const Method29Options& options, Sink sink);
  ~Method29Encoder();
  Method29Encoder(const Method29Encoder&) = delete;
  Method29Encoder& operator=(const Method29Encoder&) = delete;

  // Starts a file. With continueSolid (the file header's solid flag) the window, the recent
  // distances and the tables of the previous file carry over, exactly as the decoder keeps
  // them; without it (or for the first file) everything starts afresh. `size` is the file's
  // unpacked size when known (a hint only).
  void beginFile(uint64_t size, bool continueSolid);
  void write(const uint8_t* data, size_t size);
  // Compresses what is left of the file, writes the end-of-file code and hands every packed
  // byte of the file to the sink.
  void endFile(TableCarry carry = TableCarry::Keep);

  // Counters of the current (or last ended) file.
  uint64_t fileUnpackedSize() const;
  uint64_t filePackedSize() const;
  // 0x31..0x35, the method byte of the file header for this level.
  uint8_t methodByte() const;

  // Codes sent since the encoder was made (for tests and tuning).
  struct Stats {
    uint64_t literals = 0, matches = 0, oldDistMatches = 0, shortMatches = 0, lastMatches = 0;
    uint64_t lowDistRepeats = 0, filterRecords = 0, tableSets = 0, deltaTableSets = 0;
    uint64_t keptTables = 0;  // blocks sent with the tables already loaded
  };
  const Stats& stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Compresses one buffer as a single non-solid file; convenience for small data and tests.
std::vector<uint8_t> compressMethod29(const uint8_t* data, size_t size, int level);
