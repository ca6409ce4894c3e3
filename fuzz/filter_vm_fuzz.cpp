// Prepares and runs arbitrary filter programs, and runs the standard filters with arbitrary
// registers, over filter memory of exactly its size, so that any access outside shows up under
// the sanitizers.
//
// Input: 28 bytes R0..R6 (little-endian), one selector byte (low 3 bits: 0 = the rest is a
// program to prepare and run twice, 1..7 = run that standard filter natively), then the rest:
// the program's code, also copied to the start of filter memory as data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "unpack/filter_machine.h"

namespace {
constexpr uint32_t kFuzzBudget = 200000;  // endless loops would otherwise take 25M steps each
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 29) return 0;
  uint32_t regs[8];
  for (int i = 0; i < 7; i++) regs[i] = vmLoad32(data + 4 * i);
  regs[7] = kFilterMemorySize;
  const int selector = data[28] % 9;  // 0: a program; 1..8: the native filters
  const uint8_t* code = data + 29;
  const uint32_t codeSize = uint32_t(size - 29);

  uint8_t* memory = static_cast<uint8_t*>(std::malloc(kFilterMemoryAlloc));
  std::memset(memory, 0, kFilterMemoryAlloc);
  std::memcpy(memory, code, codeSize < kFilterMemorySize ? codeSize : kFilterMemorySize);

  if (selector == 0) {
    VmProgram program;
    prepareVmProgram(code, codeSize, program);
    if (program.commands.size() == 0) __builtin_trap();
    uint32_t first[8];
    std::memcpy(first, regs, sizeof first);
    if (!executeVmProgram(program, memory, first, kFuzzBudget)) {
      disableVmProgram(program);
      if (!executeVmProgram(program, memory, regs, kFuzzBudget)) __builtin_trap();  // a disabled program returns at once
    }
  } else {
    runStandardFilter(selector, memory, regs);
  }
  std::free(memory);
  return 0;
}
