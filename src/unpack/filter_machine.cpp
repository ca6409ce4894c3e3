#include "unpack/filter_machine.h"

#include <cstring>

#include "platform/crc32.h"

namespace {

// Per opcode: operand count in bits 0-1, byte mode allowed 4, jump 8, procedure 0x10, reads
// flags 0x20, changes flags 0x40.
const uint8_t kOpcodeTraits[VmNop + 1] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46, 0x46, 0x46, 0x46, 0x29,
    0x29, 0x29, 0x29, 0x29, 0x29, 0x01, 0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45,
    0x00, 0x00, 0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00};
constexpr uint8_t kTraitOperands = 3;
constexpr uint8_t kTraitByteMode = 4;
constexpr uint8_t kTraitJump = 8;
constexpr uint8_t kTraitProcedure = 0x10;

struct StandardSignature {
  uint32_t length;
  uint32_t crc;
  int kind;
};
// Searched in this order.
const StandardSignature kStandardSignatures[] = {
    {53, 0xAD576887u, VmStdE8},     {57, 0x3CD7E57Eu, VmStdE8E9},   {120, 0x3769893Fu, VmStdItanium},
    {29, 0x0E06077Du, VmStdDelta},  {149, 0x1C2C5DC8u, VmStdRgb},   {216, 0xBC85E701u, VmStdAudio},
    {40, 0x46B9C560u, VmStdUpcase},
    // Not one of the standard set: the packer's own x86-64 program, a working general program
    // that any decoder can run; known here so that it runs natively.
    {kX64ProgramLength, kX64ProgramCrc, VmStdX64}};

// Reads bit fields most significant bit first out of a program's code; bits past the end of
// the code read as zero.
class CodeBits {
 public:
  CodeBits(const uint8_t* code, uint32_t size) : code_(code), size_(size) {}
  uint32_t peek16() const {
    uint32_t at = bitPos_ >> 3;
    uint32_t window = uint32_t(byteAt(at)) << 16 | uint32_t(byteAt(at + 1)) << 8 | byteAt(at + 2);
    return (window >> (8 - (bitPos_ & 7))) & 0xFFFF;
  }
  void skip(uint32_t bits) { bitPos_ += bits; }
  uint32_t bytePos() const { return bitPos_ >> 3; }
  bool inside() const { return bytePos() < size_; }
  uint32_t readBits(uint32_t n) {  // n <= 16
    uint32_t v = peek16() >> (16 - n);
    skip(n);
    return v;
  }
  uint32_t readNumber() {
    uint32_t d = peek16();
    switch (d & 0xC000) {
      case 0:
        skip(6);
        return (d >> 10) & 0x0F;
      case 0x4000:
        if ((d & 0x3C00) == 0) {
          skip(14);
          return 0xFFFFFF00u | ((d >> 2) & 0xFF);
        }
        skip(10);
        return (d >> 6) & 0xFF;
      case 0x8000:
        skip(2);
        return readBits(16);
      default: {
        skip(2);
        uint32_t high = readBits(16);
        return high << 16 | readBits(16);
      }
    }
  }

 private:
  uint8_t byteAt(uint32_t i) const { return i < size_ ? code_[i] : 0; }
  const uint8_t* code_;
  uint32_t size_;
  uint32_t bitPos_ = 0;
};

void readOperand(CodeBits& bits, bool byteMode, VmOperand& op) {
  uint32_t d = bits.peek16();
  op.reg = 0;
  op.value = 0;
  if (d & 0x8000) {
    op.kind = VmOpReg;
    op.reg = uint8_t((d >> 12) & 7);
    bits.skip(4);
  } else if ((d & 0xC000) == 0) {
    op.kind = VmOpImm;
    if (byteMode) {
      op.value = (d >> 6) & 0xFF;
      bits.skip(10);
    } else {
      bits.skip(2);
      op.value = bits.readNumber();
    }
  } else if (d & 0x2000) {
    op.kind = VmOpMem;
    if ((d & 0x1000) == 0) {
      op.reg = uint8_t((d >> 9) & 7);
      bits.skip(7);
    } else {
      op.reg = 8;  // the always-zero register: address is the displacement alone
      bits.skip(4);
    }
    op.value = bits.readNumber();
  } else {
    op.kind = VmOpMem;
    op.reg = uint8_t((d >> 10) & 7);
    bits.skip(6);
  }
}

// Turns an immediate jump value into a command index (unsigned: a target before command 0
// becomes a huge index, which ends execution).
uint32_t jumpTarget(uint32_t v, uint32_t index) {
  if (v >= 256) return v - 256;
  if (v >= 136) v -= 264;
  else if (v >= 16) v -= 8;
  else if (v >= 8) v -= 16;
  return v + index;
}

VmCommand makeCommand(uint8_t opcode) {
  VmCommand c;
  std::memset(&c, 0, sizeof c);
  c.opcode = opcode;
  return c;
}

}  // namespace

bool prepareVmProgram(const uint8_t* code, uint32_t codeSize, VmProgram& program) {
  program.commands.clear();
  program.staticData.clear();
  program.standardFilter = VmStdNone;
  program.outOfMemory = false;
  bool stored = true;

  bool checked = false;
  if (codeSize > 0) {
    uint8_t x = 0;
    for (uint32_t i = 1; i < codeSize; i++) x ^= code[i];
    checked = x == code[0];
  }
  if (checked) {
    uint32_t crc = crc32Of(code, codeSize);
    for (const StandardSignature& s : kStandardSignatures) {
      if (s.length == codeSize && s.crc == crc) {
        VmCommand c = makeCommand(VmStandard);
        c.a.kind = VmOpImm;
        c.a.value = uint32_t(s.kind);
        stored = program.commands.push(c);
        program.standardFilter = s.kind;
        break;
      }
    }
  }
  if (checked && program.standardFilter == VmStdNone) {
    CodeBits bits(code, codeSize < kFilterMaxCodeParsed ? codeSize : kFilterMaxCodeParsed);
    bits.skip(8);
    if (bits.readBits(1)) {
      uint32_t n = bits.readNumber() + 1;
      for (uint32_t i = 0; i < n && bits.inside() && stored; i++)
        stored = program.staticData.push(uint8_t(bits.readBits(8)));
    }
    while (bits.inside() && stored) {
      uint32_t index = uint32_t(program.commands.size());
      uint32_t d = bits.peek16();
      uint8_t opcode;
      if (d & 0x8000) {
        opcode = uint8_t((d >> 10) - 24);
        bits.skip(6);
      } else {
        opcode = uint8_t(d >> 12);
        bits.skip(4);
      }
      VmCommand c = makeCommand(opcode);
      uint8_t traits = kOpcodeTraits[opcode];
      if (traits & kTraitByteMode) c.byteMode = uint8_t(bits.readBits(1));
      uint32_t operands = traits & kTraitOperands;
      if (operands >= 1) readOperand(bits, c.byteMode != 0, c.a);
      if (operands == 2) readOperand(bits, c.byteMode != 0, c.b);
      if (operands == 1 && (traits & (kTraitJump | kTraitProcedure)) && c.a.kind == VmOpImm)
        c.a.value = jumpTarget(c.a.value, index);
      stored = program.commands.push(c);
    }
  }
  if (!stored || !program.commands.push(makeCommand(VmRet))) {
    program.commands.clear();
    program.staticData.clear();
    program.outOfMemory = true;
  }
  return checked;
}

void disableVmProgram(VmProgram& program) {
  // An empty program runs no command at all, as a bare return.
  if (program.commands.size() > 0) program.commands[0] = makeCommand(VmRet);
  program.standardFilter = VmStdNone;
}
