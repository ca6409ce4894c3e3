#pragma once
#include <cstdint>

#include "platform/growable_array.h"

// The filter machine: a small register machine that runs the filter programs carried in the
// compressed data, with the standard filters recognised and run natively.

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = 0x3FFFF;
constexpr uint32_t kFilterMemoryAlloc = kFilterMemorySize + 4;  // 32-bit access at 0x3FFFF stays inside
constexpr uint32_t kFilterGlobalBase = 0x3C000;
constexpr uint32_t kFilterGlobalSize = 0x2000;
constexpr uint32_t kFilterFixedGlobalSize = 0x40;
constexpr uint32_t kFilterCommandBudget = 25000000;
constexpr uint32_t kFilterMaxCodeParsed = 0x8000;  // code bytes beyond this are not read as commands

// Offsets in the global area at kFilterGlobalBase.
constexpr uint32_t kGlobalBlockLength = 0x1C;  // result size left by the program
constexpr uint32_t kGlobalBlockStart = 0x20;   // result start left by the program
constexpr uint32_t kGlobalWrittenLow = 0x24;
constexpr uint32_t kGlobalWrittenHigh = 0x28;
constexpr uint32_t kGlobalExecCount = 0x2C;

// Flag bits.
constexpr uint32_t kVmFlagCarry = 1;
constexpr uint32_t kVmFlagZero = 2;
constexpr uint32_t kVmFlagSign = 0x80000000u;

enum VmOpcode : uint8_t {
  VmMov, VmCmp, VmAdd, VmSub, VmJz, VmJnz, VmInc, VmDec, VmJmp, VmXor,
  VmAnd, VmOr, VmTest, VmJs, VmJns, VmJb, VmJbe, VmJa, VmJae, VmPush,
  VmPop, VmCall, VmRet, VmNot, VmShl, VmShr, VmSar, VmNeg, VmPusha, VmPopa,
  VmPushf, VmPopf, VmMovzx, VmMovsx, VmXchg, VmMul, VmDiv, VmAdc, VmSbb, VmNop,
  VmStandard,  // runs a standard filter natively; never decoded from code bytes
  VmOpcodeCount
};

// Length and CRC32 of the packer's x86-64 filter program.
constexpr uint32_t kX64ProgramLength = 216;
constexpr uint32_t kX64ProgramCrc = 0x64E8F11Eu;

// Standard filter kinds.
enum VmStandardFilter : int {
  VmStdNone = 0, VmStdE8 = 1, VmStdE8E9 = 2, VmStdItanium = 3, VmStdRgb = 4, VmStdAudio = 5,
  VmStdDelta = 6, VmStdUpcase = 7,
  VmStdX64 = 8  // our x86-64 program (calls and RIP-relative operands against an image base in R0)
};

enum VmOperandKind : uint8_t { VmOpNone, VmOpReg, VmOpImm, VmOpMem };

// A memory operand addresses (R[reg] + value) & kFilterMemoryMask; reg 8 is a register that is
// always zero (absolute address). For jumps and calls with an immediate, value is the target.
struct VmOperand {
  uint8_t kind;
  uint8_t reg;
  uint32_t value;
};

struct VmCommand {
  uint8_t opcode;
  uint8_t byteMode;
  VmOperand a, b;
};

// A prepared program: commands (or a standard filter) and its static data.
struct VmProgram {
  GrowableArray<VmCommand> commands;
  GrowableArray<uint8_t> staticData;
  int standardFilter = VmStdNone;  // the recognised standard filter, if any
  bool outOfMemory = false;        // preparing it found no memory: it is empty
  VmProgram() = default;
  VmProgram(const VmProgram&) = delete;
  VmProgram& operator=(const VmProgram&) = delete;
};

// Prepares `codeSize` code bytes as a program (any earlier content of `program` is replaced).
// Returns false when the first byte is not the XOR of the others; the program is then a bare
// return, which is a valid program that filters nothing (a record carrying it stays valid).
// At most the first kFilterMaxCodeParsed bytes are read as commands; the list ends there.
bool prepareVmProgram(const uint8_t* code, uint32_t codeSize, VmProgram& program);

// Runs a prepared program over `memory` (kFilterMemoryAlloc bytes) with registers R0..R7 as
// given (R7 = 0x40000 on entry); the registers hold the final values afterwards. Flags start
// at 0. False when the command budget was spent (the memory then holds what the program left).
// Decoding always uses the standard budget; a smaller one serves fuzzing.
bool executeVmProgram(VmProgram& program, uint8_t* memory, uint32_t registers[8],
                      uint32_t budget = kFilterCommandBudget);

// Replaces the program's first command by a return, for good.
void disableVmProgram(VmProgram& program);

// Runs standard filter `kind` on `memory` with registers R0..R6 (R4 = data size).
void runStandardFilter(int kind, uint8_t* memory, const uint32_t registers[8]);
// Whether the standard filters may take their vector paths where the processor has them (the
// default). Tests turn them off to hold the portable paths against them.
void allowStandardFilterVectors(bool allow);

// Little-endian 32-bit access to filter memory (address already masked).
inline uint32_t vmLoad32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void vmStore32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
