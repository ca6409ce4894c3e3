#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct Method29Options {
  int level = 3;  // 1 (fastest) .. 5 (smallest); method byte 0x30 + level
  // Standard filters (x86 calls, images, audio, tables) for files whose content calls for them.
  // Detection needs the whole file, so a file of at most `filterFileLimit` bytes (by the size
  // given to beginFile) is held in memory until endFile; larger files stream without filters.
  bool filters = false;
  uint64_t filterFileLimit = uint64_t(64) << 20;
  // PPMd blocks: never, for text-like stretches of the data (judged block by block), or for all
  // data. The model's order and memory go into each reset header; the decoder allocates that
  // memory (plus 1 MiB).
  enum class Ppm { Never, Auto, Always };
  Ppm ppm = Ppm::Never;
  int ppmOrder = 19;
  int ppmMemoryMb = 128;
  // Repeats at least this long are sent as one match code inside PPMd blocks (0: never).
  int ppmMinMatch = 64;
  bool ppmAlwaysMatch = false;  // every repeat and run as a match code, paying or not (tests)
};

// What the decoder does with its Huffman tables after the end of a file.
enum class TableCarry {
  Keep,   // end bits "00": a following solid file goes on with the current tables
  Renew,  // end bits "01": a following solid file starts by reading a new table set
};

// Method-29 LZ compressor (unpack version 29). Data comes in through write() in pieces of any
// size; packed bytes leave through the sink as they are ready, so files of any size stream
// through a bounded amount of memory (about 40 MiB, 60 MiB at levels 4 and 5, plus twice the
// file for a file held for filters). One instance encodes a sequence of files;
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
  // unpacked size (UINT64_MAX when unknown); it only decides whether filters may hold the file.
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
    uint64_t tableBits = 0;   // bits spent on table sets
    uint64_t ppmBlocks = 0, ppmResets = 0, ppmBytes = 0, ppmMatches = 0, ppmRuns = 0;
    // Bits of the LZ codes by part: literals, match lengths (code and extra bits), distance
    // codes, distance extra bits (low-distance codes included), repeats and last matches
    // (codes and lengths), short matches.
    uint64_t literalBits = 0, lengthBits = 0, distCodeBits = 0, distExtraBits = 0, repeatBits = 0, shortBits = 0;
    // What the match lengths would take if every length value had a code of its own, fitted to
    // its block (the block's entropy of the values): the extra bits of the length slots are sent
    // as they stand, which costs on data whose lengths spread evenly.
    double lengthValueBits = 0;
  };
  const Stats& stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Compresses one buffer as a single non-solid file; convenience for small data and tests.
std::vector<uint8_t> compressMethod29(const uint8_t* data, size_t size, int level);
