/*
 * Turns filter records into instances waiting on window ranges, and applies those instances when
 * the window is flushed. addRecord copies a record into the record buffer with a zeroed tail.
 * parseRecord then picks or creates a program and fills the new instance's registers and global
 * data; on failure addRecord removes that instance and any program appended for it. applyPending
 * walks the pending instances in slot order, writes the plain window bytes in front of each
 * complete range, and runs the range through the machine memory. Chained instances on the same
 * range run on the previous result before it is written out.
 */
#include "unpack/filter_records.h"

#include <cstring>
#include <new>

#include "platform/memory.h"
#include "unpack/lz_window.h"

namespace {

// Zeroed again for every record, so bit reads that peek past the last held byte see zeros rather
// than bytes of an earlier record.
constexpr uint32_t kRecordSlack = 16;
constexpr uint32_t kMaxStaticData = 0x2000;  // static data of 1..8191 bytes is handed on
// Offset of the seven initial registers in the global data, four bytes each: bytes 0..27.
constexpr uint32_t kGlobalR0 = 0x00;

// Little-endian store, so put32(p, 0x01020304) leaves p = 04 03 02 01; get32 below reads it back.
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads of a record stay inside its held bytes: a field that would end past them breaks it.
bool withinHeld(const BitReader& in, uint32_t held, uint32_t moreBits) {
  // Bits already consumed: pos 3 and bit 5 give 29. With held 4 (32 bits) a 3-bit field still fits
  // and a 4-bit one does not; moreBits 0 checks that the field just read ended inside the held
  // bytes.
  uint64_t used = uint64_t(uint32_t(in.pos)) * 8 + in.bit;
  return used + moreBits <= uint64_t(held) * 8;
}

}  // namespace

// A parsed program plus a count that grows each time a later record reuses its number.
struct FilterProgram {
  VmProgram program;
  uint32_t execCount = 0;
};

// One pending application: a window range, the index of its program in filters_, and the registers
// and global data it starts with; nextWindow makes the next applyPending pass skip it once.
struct FilterInstance {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  uint32_t parent = 0;
  uint32_t execCount = 0;
  bool nextWindow = false;
  uint32_t initR[7] = {};
  GrowableArray<uint8_t> staticData;
  GrowableArray<uint8_t> globalData;
};

template <typename T>
T* FilterSet::newObject() {
  void* place = tryAllocate(sizeof(T));
  if (!place) {
    // Marks the failure as a memory failure, so callers can tell it apart from a broken record.
    memoryFailed_ = true;
    return nullptr;
  }
  return new (place) T();
}

template <typename T>
static void deleteObject(T* object) {
  if (!object) return;
  object->~T();
  freeMemory(object);
}

// Keeps the machine memory and record buffer; lastFilter_ 0 makes a record without a number use
// filter 0 again.
void FilterSet::reset() {
  for (size_t i = 0; i < filters_.size(); i++) deleteObject(filters_[i]);
  filters_.clear();
  oldLengths_.clear();
  for (size_t i = 0; i < pending_.size(); i++) deleteObject(pending_[i]);
  pending_.clear();
  lastFilter_ = 0;
}

void FilterSet::release() {
  reset();
  memoryFailed_ = false;
  filters_.release();
  oldLengths_.release();
  pending_.release();
  code_.release();
  freeMemory(memory_);
  memory_ = nullptr;
  freeMemory(recordBytes_);
  recordBytes_ = nullptr;
}

// Allocated and zeroed once; later runs see whatever earlier runs left beyond the bytes copied in.
bool FilterSet::ensureMemory() {
  if (memory_) return true;
  memory_ = static_cast<uint8_t*>(tryAllocate(kFilterMemoryAlloc));
  if (!memory_) {
    memoryFailed_ = true;
    return false;
  }
  std::memset(memory_, 0, kFilterMemoryAlloc);
  return true;
}

uint8_t* FilterSet::recordBuffer() {
  if (!recordBytes_) {
    recordBytes_ = static_cast<uint8_t*>(tryAllocate(kRecordHeldBytes + kRecordSlack));
    if (!recordBytes_) {
      memoryFailed_ = true;
      return nullptr;
    }
    std::memset(recordBytes_, 0, kRecordHeldBytes + kRecordSlack);
  }
  return recordBytes_;
}

void FilterSet::freeInstance(size_t slot) {
  deleteObject(pending_[slot]);
  pending_[slot] = nullptr;
}

bool FilterSet::addRecord(uint8_t first, const uint8_t* bytes, uint32_t held, uint32_t outPos,
                          uint32_t flushedPos) {
  if (!ensureMemory()) return false;
  if (held > kRecordHeldBytes) held = kRecordHeldBytes;
  uint8_t* buffer = recordBuffer();
  if (!buffer) return false;
  // Callers that gathered the record in recordBuffer() pass the buffer itself, so no copy is
  // needed then.
  if (bytes != buffer) std::memcpy(buffer, bytes, held);
  std::memset(buffer + held, 0, kRecordSlack);  // peeks past the held bytes see zeros
  BitReader in;
  in.buf = buffer;

  // Both tell addRecord's clean-up what to undo: slot stays -1 until an instance is placed.
  size_t slot = size_t(-1);
  bool newFilter = false;
  if (parseRecord(first, in, held, outPos, flushedPos, slot, newFilter)) return true;
  // A broken record leaves neither its instance nor its new program behind.
  if (slot != size_t(-1)) freeInstance(slot);
  if (newFilter) {
    // A program appended by this record is always the last entry.
    deleteObject(filters_[filters_.size() - 1]);
    filters_.resize(filters_.size() - 1);
    oldLengths_.resize(oldLengths_.size() - 1);
  }
  return false;
}

bool FilterSet::parseRecord(uint8_t first, BitReader& in, uint32_t held, uint32_t outPos,
                            uint32_t flushedPos, size_t& slot, bool& newFilter) {
  uint32_t number = lastFilter_;
  // Bit 0x80 carries an explicit number: 0 clears all state and selects filter 0, and n selects
  // filter n-1 (3 gives 2).
  if (first & 0x80) {
    number = readNumber(in);
    if (!withinHeld(in, held, 0)) return false;
    if (number == 0) reset();
    else number--;
  }
  // A number equal to the table size means a new program; anything larger is broken.
  if (number > filters_.size() || number > oldLengths_.size()) return false;
  lastFilter_ = number;
  newFilter = number == filters_.size();
  if (newFilter) {
    FilterProgram* made = newObject<FilterProgram>();
    if (!made) return false;
    if (!filters_.push(made)) {
      deleteObject(made);
      memoryFailed_ = true;
      return false;
    }
    if (!oldLengths_.push(0)) {
      memoryFailed_ = true;
      newFilter = false;  // taken back here: the caller's clean-up expects both lists to have grown
      deleteObject(made);
      filters_.resize(filters_.size() - 1);
      return false;
    }
  } else {
    filters_[number]->execCount++;
  }
  FilterProgram& program = *filters_[number];

  // Take the first free slot after moving the waiting instances down over the gaps.
  size_t filled = 0;
  // Moves the waiting instances down over the nulls: [A, null, B] becomes [A, B, null], giving
  // slot 2; with no null, one slot is pushed.
  for (size_t i = 0; i < pending_.size(); i++) {
    if (pending_[i]) pending_[filled++] = pending_[i];
  }
  for (size_t i = filled; i < pending_.size(); i++) pending_[i] = nullptr;
  if (filled == pending_.size() && !pending_.push(nullptr)) {
    memoryFailed_ = true;
    return false;
  }
  FilterInstance* instance = newObject<FilterInstance>();
  if (!instance) return false;
  slot = filled;
  pending_[slot] = instance;
  instance->parent = number;
  instance->execCount = program.execCount;

  uint32_t start = readNumber(in);
  if (!withinHeld(in, held, 0)) return false;
  // Example: start 10 with bit 0x40 and outPos 1000 gives blockStart 1268, wrapped to the window.
  if (first & 0x40) start += 258;
  instance->blockStart = (start + outPos) & kWindowMask;
  if (first & 0x20) {
    instance->blockLength = readNumber(in);
    if (!withinHeld(in, held, 0)) return false;
  } else {
    // Without bit 0x20 the length is the last one this filter number used; a new number has 0,
    // pushed above.
    instance->blockLength = number < oldLengths_.size() ? oldLengths_[number] : 0;
  }
  // True when the forward distance from outPos to flushedPos is at most the start offset. For
  // example, outPos 100, flushedPos 150 and start 60 give 50 <= 60, so the block begins beyond the
  // unflushed region.
  instance->nextWindow = flushedPos != outPos && ((flushedPos - outPos) & kWindowMask) <= start;
  oldLengths_[number] = instance->blockLength;

  uint32_t* initR = instance->initR;
  std::memset(initR, 0, sizeof(instance->initR));
  // R3 is the global base, R4 the length and R5 the reuse count; bit 0x10 can override any of
  // R0..R6, and R6 is set again when the instance runs.
  initR[3] = kFilterGlobalBase;
  initR[4] = instance->blockLength;
  initR[5] = instance->execCount;
  if (first & 0x10) {
    if (!withinHeld(in, held, 7)) return false;
    uint32_t mask = in.getBits(7);
    for (int i = 0; i < 7; i++) {
      if (mask & (1u << i)) {
        initR[i] = readNumber(in);
        if (!withinHeld(in, held, 0)) return false;
      }
    }
  }

  if (newFilter) {
    uint32_t codeSize = readNumber(in);
    if (!withinHeld(in, held, 0)) return false;
    // Code of 1..0xFFFF bytes that must lie wholly inside the held bytes. Only the program's
    // outOfMemory flag decides failure below.
    if (codeSize == 0 || codeSize >= 0x10000) return false;
    if (!withinHeld(in, held, codeSize * 8)) return false;
    if (!code_.resize(codeSize)) {
      memoryFailed_ = true;
      return false;
    }
    for (uint32_t i = 0; i < codeSize; i++) code_[i] = uint8_t(in.getBits(8));
    prepareVmProgram(code_.data(), codeSize, program.program);
    if (program.program.outOfMemory) {
      memoryFailed_ = true;
      return false;
    }
  }

  size_t staticSize = program.program.staticData.size();
  if (staticSize > 0 && staticSize < kMaxStaticData) {
    if (!instance->staticData.append(program.program.staticData.data(), staticSize)) {
      memoryFailed_ = true;
      return false;
    }
  }

  GrowableArray<uint8_t>& global = instance->globalData;
  // Fixed area zeroed and filled with the registers, length, start 0 and count; with bit 0x08 the
  // record's own data follows it.
  if (!global.resize(kFilterFixedGlobalSize)) {
    memoryFailed_ = true;
    return false;
  }
  std::memset(global.data(), 0, kFilterFixedGlobalSize);
  for (int i = 0; i < 7; i++) put32(global.data() + kGlobalR0 + 4 * i, initR[i]);
  put32(global.data() + kGlobalBlockLength, instance->blockLength);
  // Start 0 because applyPending copies each block to address 0 of the machine memory.
  put32(global.data() + kGlobalBlockStart, 0);
  put32(global.data() + kGlobalExecCount, instance->execCount);

  if (first & 0x08) {
    uint32_t dataSize = readNumber(in);
    if (!withinHeld(in, held, 0)) return false;
    if (dataSize >= 0x10000) return false;
    if (!withinHeld(in, held, dataSize * 8)) return false;
    if (!global.resize(dataSize + kFilterFixedGlobalSize)) {
      memoryFailed_ = true;
      return false;
    }
    for (uint32_t i = 0; i < dataSize; i++) global[kFilterFixedGlobalSize + i] = uint8_t(in.getBits(8));
  }
  return true;
}

void FilterSet::copyToMemory(uint32_t address, const uint8_t* data, uint32_t count) {
  // Writes nothing at or past the memory size and cuts count to the room left; memmove because a
  // chained result already lies inside the memory.
  if (address >= kFilterMemorySize) return;
  uint32_t room = kFilterMemorySize - address;
  if (count > room) count = room;
  if (data != memory_ + address) std::memmove(memory_ + address, data, count);
}

const uint8_t* FilterSet::runInstance(FilterInstance& instance, uint64_t writtenSize,
                                      uint32_t& resultSize) {
  // R6 starts as the file offset of the block, which the address-converting filters rely on.
  instance.initR[6] = uint32_t(writtenSize);
  uint8_t* global = instance.globalData.data();
  put32(global + kGlobalWrittenLow, uint32_t(writtenSize));
  put32(global + kGlobalWrittenHigh, uint32_t(writtenSize >> 32));

  // R0..R6 come from the instance and R7 is the memory size; global data is cut to
  // kFilterGlobalSize, and the static data takes only the room left after it.
  uint32_t registers[8];
  for (int i = 0; i < 7; i++) registers[i] = instance.initR[i];
  registers[7] = kFilterMemorySize;
  size_t globalSize = instance.globalData.size();
  if (globalSize > kFilterGlobalSize) globalSize = kFilterGlobalSize;
  std::memcpy(memory_ + kFilterGlobalBase, global, globalSize);
  size_t staticSize = instance.staticData.size();
  if (staticSize > kFilterGlobalSize - globalSize) staticSize = kFilterGlobalSize - globalSize;
  if (staticSize) {
    std::memcpy(memory_ + kFilterGlobalBase + globalSize, instance.staticData.data(), staticSize);
  }

  VmProgram& program = filters_[instance.parent]->program;
  // A failed run disables the program.
  if (!executeVmProgram(program, memory_, registers)) disableVmProgram(program);

  // The program may have rewritten both fields; a result reaching the end of the memory becomes
  // empty.
  uint32_t size = get32(memory_ + kFilterGlobalBase + kGlobalBlockLength) & kFilterMemoryMask;
  uint32_t start = get32(memory_ + kFilterGlobalBase + kGlobalBlockStart) & kFilterMemoryMask;
  if (start + size >= kFilterMemorySize) start = size = 0;
  resultSize = size;
  return memory_ + start;
}

uint32_t FilterSet::applyPending(const uint8_t* window, uint32_t flushedPos, uint32_t outPos,
                                 LzOutput& out) {
  // border is the first window byte not yet written out.
  uint32_t border = flushedPos;
  uint32_t size = (outPos - border) & kWindowMask;
  for (size_t i = 0; i < pending_.size(); i++) {
    FilterInstance* instance = pending_[i];
    if (!instance) continue;
    if (instance->nextWindow) {
      instance->nextWindow = false;
      continue;
    }
    uint32_t blockStart = instance->blockStart;
    uint32_t blockLength = instance->blockLength;
    // A block that does not start between border and outPos stays pending.
    if (((blockStart - border) & kWindowMask) >= size) continue;
    if (border != blockStart) {
      writeWindowRange(window, border, blockStart, out);
      border = blockStart;
      size = (outPos - border) & kWindowMask;
    }
    if (blockLength > size) {
      // Not fully decoded yet: stop in front of it and keep it for a later flush.
      for (size_t j = i; j < pending_.size(); j++) {
        // Cleared so that the next call treats these instances as part of the current window pass.
        if (pending_[j]) pending_[j]->nextWindow = false;
      }
      return border;
    }

    uint32_t blockEnd = (blockStart + blockLength) & kWindowMask;
    // A wrapped block is copied in two parts: blockStart kWindowSize-10 with length 30 gives 10
    // bytes, then blockEnd 20.
    if (blockStart < blockEnd || blockEnd == 0) {
      copyToMemory(0, window + blockStart, blockLength);
    } else {
      uint32_t firstPart = kWindowSize - blockStart;
      copyToMemory(0, window + blockStart, firstPart);
      copyToMemory(firstPart, window, blockEnd);
    }
    uint32_t resultSize = 0;
    const uint8_t* result = runInstance(*instance, out.writtenSize, resultSize);
    // The emptied slot is reused by the next parseRecord compaction.
    freeInstance(i);

    // Further instances on the same range whose length matches the result run on that result.
    while (i + 1 < pending_.size()) {
      FilterInstance* next = pending_[i + 1];
      // An instance waiting for the next pass never joins a chain.
      if (!next || next->blockStart != blockStart || next->blockLength != resultSize || next->nextWindow) {
        break;
      }
      copyToMemory(0, result, resultSize);
      result = runInstance(*next, out.writtenSize, resultSize);
      i++;
      freeInstance(i);
    }

    // The filtered result replaces the window bytes of the range, and border moves past it.
    out.write(result, resultSize);
    border = blockEnd;
    size = (outPos - border) & kWindowMask;
  }
  // Everything after the last applied block is written out plain, so the flushed position becomes
  // outPos.
  writeWindowRange(window, border, outPos, out);
  return outPos;
}
