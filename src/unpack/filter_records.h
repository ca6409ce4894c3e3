#pragma once
#include <cstdint>

#include "platform/growable_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_output.h"

struct FilterProgram;
struct FilterInstance;

// Filter programs sent in the compressed data, the instances waiting for their window range, and
// the machine memory they run in. Records are parsed from their own bytes only; the flush hands
// window ranges through here so that pending filters are applied on the way out.
class FilterSet {
 public:
  FilterSet() = default;
  ~FilterSet() { release(); }
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // Empties the program table, the remembered block lengths and the pending instances.
  void reset();
  // reset() and frees the machine memory.
  void release();

  // Parses one record: first byte `first`, then `length` bytes of which `held` (at most
  // kRecordHeldBytes) are at `bytes`. `outPos`/`flushedPos` place the block in the window.
  // False when the record is broken; it then leaves nothing behind.
  bool addRecord(uint8_t first, const uint8_t* bytes, uint32_t held, uint32_t outPos,
                 uint32_t flushedPos);

  // Writes the window bytes from `flushedPos` to `outPos` to `out`, running every pending filter
  // whose range is complete. Returns the new flushed position: `outPos`, or the start of a filter
  // range that is not complete yet.
  uint32_t applyPending(const uint8_t* window, uint32_t flushedPos, uint32_t outPos, LzOutput& out);

  // A buffer of kRecordHeldBytes where the caller may gather a record's bytes for addRecord; null
  // when there is no memory for it.
  uint8_t* recordBuffer();
  // A record was refused because memory ran out, not because it was broken.
  bool memoryFailed() const { return memoryFailed_; }

 private:
  bool ensureMemory();
  template <typename T>
  T* newObject();
  void freeInstance(size_t slot);
  bool parseRecord(uint8_t first, BitReader& in, uint32_t held, uint32_t outPos, uint32_t flushedPos,
                   size_t& slot, bool& newFilter);
  // Runs `instance` over the machine memory; returns the result's address and size there.
  const uint8_t* runInstance(FilterInstance& instance, uint64_t writtenSize, uint32_t& resultSize);
  void copyToMemory(uint32_t address, const uint8_t* data, uint32_t count);

  uint8_t* memory_ = nullptr;        // kFilterMemorySize + 4 bytes
  bool memoryFailed_ = false;
  uint8_t* recordBytes_ = nullptr;   // held record bytes plus a zeroed slack for peeks
  GrowableArray<FilterProgram*> filters_;
  GrowableArray<uint32_t> oldLengths_;
  GrowableArray<FilterInstance*> pending_;  // empty slots are null
  GrowableArray<uint8_t> code_;
  uint32_t lastFilter_ = 0;
};

constexpr uint32_t kRecordHeldBytes = 0x8000;
