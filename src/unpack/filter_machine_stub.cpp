// Placeholder until the filter machine is merged: programs run as an immediate return, so a
// filter hands back its block unchanged.
#include "unpack/filter_machine.h"

struct VmCommand {
  uint8_t opcode;
};

VmProgram::~VmProgram() {
  if (commands) {
    commands->~GrowableArray<VmCommand>();
    freeMemory(commands);
  }
}
bool prepareVmProgram(const uint8_t*, uint32_t, VmProgram&) { return false; }
bool executeVmProgram(VmProgram&, uint8_t*, uint32_t*) { return true; }
void disableVmProgram(VmProgram&) {}
