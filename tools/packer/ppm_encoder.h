#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// PPMd (variant H) encoder for method-29 PPMd blocks.
//
// A block is: header byte (0x80 | 0x20 reset | 0x40 new escape byte | order bits), with reset the
// memory byte (MiB - 1), with 0x40 the new escape byte, then the range-coded symbols. Inside the
// block the escape byte introduces a code for the LZ side:
//   escape 0  the block ends and LZ tables follow at the next byte;
//   escape 1  the escape byte itself as a literal;
//   escape 2  end of the file's data;
//   escape 3  a filter record follows in the PPMd symbols;
//   escape 4  b0 b1 b2 b3: a match of b3 + 32 bytes at distance (b0 << 16 | b1 << 8 | b2) + 2;
//   escape 5  b: b + 4 copies of the previous byte.
// After escape 0 or 2 the coder is flushed: four bytes, which are exactly the bytes the decoder
// still holds, so whatever follows starts on the next byte.
//
// Framing rules for the LZ side:
// - A block starts on a byte boundary where the decoder reads a table set (file start, or after
//   LZ symbol 256 with its "new tables" bit): align the bit writer, then append output().
// - A non-solid file should start with a reset block: the decoder keeps its model across files,
//   but only one that decoded the earlier files holds it.
// - Escape 2 ends the file. The next solid file starts by reading a block header only while the
//   decoder has read no LZ table set in the solid stream; once it has, a file that ends inside a
//   PPMd block leaves the next file resuming that block's coder, which no encoder can continue.
//   In that case end the PPMd data with escape 0 and finish the file in LZ (end-of-file code
//   with "new tables" set, so the next file starts with a header again).
struct PpmBlockParams {
  int order = 6;       // 2..64, lowered to an order the header can carry (codableOrder)
  int memoryMb = 16;   // model memory, 1..256 MiB
  bool reset = true;   // false: keep the model of the previous block (solid data)
  int newEscape = -1;  // 0..255: the header changes the escape byte to this value
  // Matches from the output so far are sent as escape 4 (and runs of one byte as escape 5) when
  // at least this long and when they pay; 0 turns them off. Matched bytes bypass the model, so
  // a match pays only where the model would code the repeat poorly: the encoder measures what
  // repeats cost through the model (now and then it codes one that way) against what its match
  // codes cost, and sends a match only when the model's price is clearly higher.
  int minMatch = 64;
  int minRun = 64;
  // Send every match and run of at least the minimum length, paying or not (for tests).
  bool alwaysMatch = false;
};

class PpmEncoderModel;

class PpmEncoder {
 public:
  PpmEncoder();
  ~PpmEncoder();
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // The order a header can carry: 2..16 as they are, above 16 the next lower of 19, 22, ..., 64.
  static int codableOrder(int order);
  // The byte value that occurs least often in `data` (the cheapest escape byte).
  static int rarestByte(const uint8_t* data, size_t size);

  // Writes a block header and starts the coder. Returns false (writing nothing) for a block
  // without reset when no model exists yet, or for parameters out of range.
  bool beginBlock(const PpmBlockParams& params);
  // Codes `size` bytes of the file's output.
  void encode(const uint8_t* data, size_t size);
  // Codes escape 3 and a filter record: its bytes exactly as the LZ decoder reads them (the first
  // byte with the length bits, the length bytes it asks for, the record body).
  void encodeFilterRecord(const uint8_t* record, size_t size);
  // Ends the block with escape `code` (0: LZ tables follow; 2: end of the file's data) and
  // flushes the coder.
  void endBlock(int code);

  // Output the decoder sees in its window but that did not pass through this encoder (LZ blocks
  // of the same file or of earlier solid files); kept for matches.
  void addHistory(const uint8_t* data, size_t size);
  // A non-solid file starts: the decoder's window is new and its escape byte is 2 again. The
  // model itself survives (only a header with reset renews it); begin the file with a reset.
  void startFile();

  int escapeByte() const { return escape_; }
  bool inBlock() const { return inBlock_; }
  const std::vector<uint8_t>& output() const { return out_; }
  std::vector<uint8_t> takeOutput();
  // Model restarts so far (block resets and memory running out).
  int restartCount() const;
  // Escape-4 matches and escape-5 runs sent so far.
  uint64_t matchCodes = 0, runCodes = 0;

 private:
  void encodeMatches(const uint8_t* data, size_t size);
  void codeByte(uint8_t b);
  void codeSymbol(uint8_t s);
  void remember(uint8_t b);
  size_t findMatch(const uint8_t* data, size_t size, size_t at, size_t& distance) const;

  std::unique_ptr<PpmEncoderModel> model_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> history_;  // the decoder's window as it will be, newest last
  std::vector<uint32_t> hashHead_;
  size_t historyBase_ = 0;        // stream position of history_[0]
  int escape_ = 2;
  bool inBlock_ = false;
  int minMatch_ = 0, minRun_ = 0;
  bool alwaysMatch_ = false;
  // Running averages, in bits: model cost per repeated byte, cost of a match code.
  struct Price {
    double repeatPerByte = 1.0;
    double code = 48.0;
    uint32_t seen = 0;
  };
  Price matchPrice_, runPrice_;
  bool pays(Price& price, size_t length);
  void codeThroughModel(Price& price, const uint8_t* data, size_t length);
};
