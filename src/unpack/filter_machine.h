#pragma once
#include <cstdint>

#include "platform/growable_array.h"

// The filter machine: a small register machine that runs the filter programs carried in the
// compressed data, with the standard filters recognised and run natively.

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = 0x3FFFF;
constexpr uint32_t kFilterGlobalBase = 0x3C000;
constexpr uint32_t kFilterGlobalSize = 0x2000;
constexpr uint32_t kFilterFixedGlobalSize = 0x40;
constexpr uint32_t kFilterCommandBudget = 25000000;

struct VmCommand;  // defined by the machine

// A prepared program: commands (or a standard filter) and its static data.
struct VmProgram {
  GrowableArray<VmCommand>* commands = nullptr;  // owned; null until prepared
  GrowableArray<uint8_t> staticData;
  int standardFilter = 0;  // 0 none, otherwise the recognised standard filter
  VmProgram() = default;
  ~VmProgram();
  VmProgram(const VmProgram&) = delete;
  VmProgram& operator=(const VmProgram&) = delete;
};

// Prepares `codeSize` code bytes as a program. False when the code is rejected (the program
// then runs as an immediate return).
bool prepareVmProgram(const uint8_t* code, uint32_t codeSize, VmProgram& program);

// Runs a prepared program over `memory` (kFilterMemorySize + 4 bytes) with registers R0..R7 as
// given (R7 = 0x40000 on entry). False when the command budget was spent.
bool executeVmProgram(VmProgram& program, uint8_t* memory, uint32_t registers[8]);

// Replaces the program's first command by a return, for good.
void disableVmProgram(VmProgram& program);
