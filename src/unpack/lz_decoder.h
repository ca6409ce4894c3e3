#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_records.h"
#include "unpack/huff_table.h"
#include "unpack/lz_output.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

class LzDecoder;

// Hands the PPMd model the bytes of the decoder's input buffer, refilling it as needed.
class LzPpmSource : public PpmByteSource {
 public:
  explicit LzPpmSource(LzDecoder& decoder) : decoder_(decoder) {}
  uint8_t readByte() override;

 private:
  LzDecoder& decoder_;
};

// Decoder of compression method 29: LZ and PPMd blocks over a 4 MiB window, with filters applied
// on the way out. One decoder serves a whole run of files; its state carries from one file to the
// next, which solid archives rely on. It reads packed bytes from and writes unpacked bytes to the
// UnpackIo given to create(); damaged data makes it stop early, never write more than the size
// set for the file, never read outside its buffers.
class LzDecoder {
 public:
  LzDecoder();
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Binds the decoder to `io`, allocates its memory (or reuses it from an earlier create) and
  // resets everything, as for a non-solid file of a new run. False when there is no memory for
  // the window or the input buffer: decodeFile then decodes nothing.
  bool create(UnpackIo& io);
  // The unpacked size of the next file: no more bytes than this are passed to the output.
  void setDestSize(uint64_t size);
  // Decodes one file. Only unpack versions 29 and 36 are handled; any other value returns at once.
  void decodeFile(int unpackVersion, bool solid);
  // Frees the window, the filters and the PPMd model.
  void destroy();
  // The decoding stopped (or never started) because memory ran out, not because of the data.
  bool outOfMemory() const {
    return !window_ || !inputBuffer_ || filters_.memoryFailed() || ppm_.memoryFailed();
  }

 private:
  friend class LzPpmSource;
  enum class BlockType { Lz, Ppm };
  enum class Outcome { Stop, Finish, SwitchBlock };  // Finish: the output is complete, no flush

  void resetNonSolid();
  bool refill();
  bool readTables();
  void flush();
  Outcome runLz();
  Outcome runPpm();
  bool readRecordFromBits();
  bool readRecordFromPpm();
  uint8_t readPpmByte();
  void copyPpmMatch(uint32_t length, uint32_t distance);
  void pushDistance(uint32_t distance) {
    oldDistFront_ = (oldDistFront_ - 1) & 3;
    oldDist_[oldDistFront_] = distance;
  }

  UnpackIo* io_ = nullptr;
  uint8_t* window_ = nullptr;
  uint8_t* inputBuffer_ = nullptr;
  BitReader in_;
  LzOutput out_;
  uint32_t outPos_ = 0;
  uint32_t flushedPos_ = 0;
  // The last four distances, a ring: oldDist_[(oldDistFront_ + n) & 3] is the n-th latest. The
  // latest is also the one symbol 258 repeats, with lastLength_.
  uint32_t oldDist_[4] = {};
  uint32_t oldDistFront_ = 0;
  uint32_t lastLength_ = 0;
  uint8_t prevLengths_[404] = {};
  bool tablesRead_ = false;
  uint32_t lowDistPrev_ = 0;
  uint32_t lowDistRepeat_ = 0;
  BlockType blockType_ = BlockType::Lz;
  int ppmEscape_ = 2;
  bool ppmError_ = false;
  HuffTable mainTable_;
  HuffTable distTable_;
  HuffTable lowDistTable_;
  HuffTable repLenTable_;
  HuffTable bitLenTable_;
  FilterSet filters_;
  PpmModel ppm_;
  LzPpmSource ppmSource_;
};
