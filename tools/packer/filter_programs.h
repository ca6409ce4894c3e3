#pragma once
#include "vm_assembler.h"

// The standard filters written as ordinary machine programs: they do what the decoder's native
// routines do, so they document the filters and let tests hold the two against each other.
// Registers on entry as a filter record sets them: R4 = block length, R6 = file offset of the
// block, R0 (and R1 for RGB) the filter's parameters.
namespace filterprog {

enum class Kind { E8, E8E9, Itanium, Delta, Rgb, Audio, Upcase, X64 };

// Opcodes (after an optional REX prefix) whose RIP-relative operand the x86-64 filter converts.
extern const uint8_t kX64DataOpcodes[14];

vmasm::Assembler assemble(Kind kind);

}  // namespace filterprog
