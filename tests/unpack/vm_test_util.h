/*
 * Holds filter-machine memory and eight registers so a test can prepare and execute a program,
 * then read or write 32-bit words at any memory offset.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/filter_machine.h"
#include "vm_assembler.h"

// A filter machine with its memory, for running programs in tests.
struct VmRig {
  std::vector<uint8_t> memory = std::vector<uint8_t>(kFilterMemoryAlloc, 0);
  uint32_t r[8] = {0, 0, 0, 0x3C000, 0, 0, 0, 0x40000};
  VmProgram program;
  bool prepared = false;

  bool run(const std::vector<uint8_t>& code) {
    // The preparation result is kept in prepared; execution is attempted whatever it was.
    prepared = prepareVmProgram(code.data(), uint32_t(code.size()), program);
    return executeVmProgram(program, memory.data(), r);
  }
  bool run(const vmasm::Assembler& a) { return run(a.finish()); }
  uint32_t word(uint32_t at) const { return vmLoad32(memory.data() + at); }
  void setWord(uint32_t at, uint32_t v) { vmStore32(memory.data() + at, v); }
};
