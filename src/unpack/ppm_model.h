#pragma once
#include <cstdint>

// Where the PPMd decoder takes its bytes from: the LZ decoder's bit reader (byte-aligned),
// refilled from the packed data stream as needed. Returns 0 once the input is exhausted.
class PpmByteSource {
 public:
  virtual ~PpmByteSource() = default;
  virtual uint8_t readByte() = 0;
  // Set by the source once its input has run out: a run of symbols stops there.
  bool exhausted = false;
};

class PpmModelImpl;

// The PPMd (variant H) model and range decoder of one LZ decoder; survives across blocks and
// solid files until a block header asks for a reset.
class PpmModel {
 public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block header (its first byte is the one whose top bit selected PPMd).
  // `escape` is the LZ decoder's escape byte, changed when the header carries a new one.
  bool startBlock(PpmByteSource& source, int& escape);
  // The next symbol 0..255, or -1 on a model or data error.
  int decodeSymbol();
  static const int kRunFull = 256;
  // Decodes up to `room` symbols into `out`, and stops early at `stop` (decoded, not written),
  // an error, or the end of the input. `written` is the number of bytes written. Returns `stop`
  // when it came, -1 on an error, kRunFull otherwise.
  int decodeRun(uint8_t* out, uint32_t room, int stop, uint32_t& written);
  void release();
  // How often the model has been (re)started: by block headers with the reset flag and when its
  // memory ran out. For tests and diagnostics.
  int restartCount() const;
  // The last block could not start because its model found no memory.
  bool memoryFailed() const { return memoryFailed_; }

 private:
  PpmModelImpl* impl_ = nullptr;
  bool memoryFailed_ = false;
};
