/*
 * Encodes filter-machine programs as a bit stream. Assembler collects commands and labels. finish
 * writes a check byte placeholder, an optional static-data block, and then each command as its
 * opcode, a byte-mode bit where the opcode has one, and its operands, resolving labels to jump
 * values at that point. It then pads and seals the bytes. CodeWriter packs bits most significant
 * first and provides the variable-length number form used for immediates, displacements and the
 * data length.
 */
#include "vm_assembler.h"

#include <stdexcept>
#include <utility>

namespace vmasm {

namespace {

// Only these opcodes carry the byte-mode bit: op rejects byteMode for the rest, and finish writes
// the bit only for these.
bool hasByteForm(Op op) {
  switch (op) {
    case Op::Mov: case Op::Cmp: case Op::Add: case Op::Sub: case Op::Inc: case Op::Dec:
    case Op::Xor: case Op::And: case Op::Or: case Op::Test: case Op::Not: case Op::Shl:
    case Op::Shr: case Op::Sar: case Op::Neg: case Op::Xchg: case Op::Mul: case Op::Div:
    case Op::Adc: case Op::Sbb:
      return true;
    default:
      return false;
  }
}

// The count decides how many operands finish writes; any opcode not listed takes two.
int operandCount(Op op) {
  switch (op) {
    case Op::Ret: case Op::Pusha: case Op::Popa: case Op::Pushf: case Op::Popf: case Op::Nop:
      return 0;
    case Op::Jz: case Op::Jnz: case Op::Inc: case Op::Dec: case Op::Jmp: case Op::Js: case Op::Jns:
    case Op::Jb: case Op::Jbe: case Op::Ja: case Op::Jae: case Op::Push: case Op::Pop: case Op::Call:
    case Op::Not: case Op::Neg:
      return 1;
    default:
      return 2;
  }
}

// The jump value for a target, relative forms preferred.
uint32_t jumpValue(int64_t target, int64_t index) {
  // Delta 0..7 maps to 0..7, -8..-1 to 8..15, 8..127 to 16..135 and -128..-9 to 136..255; a
  // farther target is written as its absolute index plus 256. For example, target 3 from command
  // 10 is delta -7 and value 9, and target 300 from command 0 gives 556.
  int64_t delta = target - index;
  if (delta >= 0 && delta < 8) return uint32_t(delta);
  if (delta >= -8 && delta < 0) return uint32_t(delta + 16);
  if (delta >= 8 && delta < 128) return uint32_t(delta + 8);
  if (delta >= -128 && delta < -8) return uint32_t(delta + 264);
  return uint32_t(target + 256);
}

constexpr uint32_t kExitTarget = 0xFFFF - 256;  // no program has that many commands

// The prefixes form a prefix code: 1 for a register, 00 for an immediate, 010 and 0110 for memory
// without or with a displacement, 0111 for an absolute address. A byte-mode immediate keeps only
// its low eight bits, so 0x1FF writes 0xFF; an operand left None throws.
void writeOperand(CodeWriter& w, const Arg& a, bool byteMode) {
  switch (a.kind) {
    case Arg::Reg:
      w.bits(1, 1);
      w.bits(uint32_t(a.reg), 3);
      break;
    case Arg::Imm:
      w.bits(0, 2);
      if (byteMode) w.bits(a.value & 0xFF, 8);
      else w.number(a.value);
      break;
    case Arg::Mem:
      if (a.value == 0) {
        w.bits(2, 3);  // 010 + register
        w.bits(uint32_t(a.reg), 3);
      } else {
        w.bits(6, 4);  // 0110 + register, then the displacement
        w.bits(uint32_t(a.reg), 3);
        w.number(a.value);
      }
      break;
    case Arg::Abs:
      w.bits(7, 4);  // 0111, then the address
      w.number(a.value);
      break;
    default:
      throw std::logic_error("vm assembler: missing operand");
  }
}

}  // namespace

// A zero byte is appended whenever the position reaches a byte boundary, and stream bit k is bit 7
// - k%8 of its byte; bits(5, 3) on an empty writer gives the byte 0xA0 and a count of 3.
void CodeWriter::bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; i--) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bitCount_ % 8));
    bitCount_++;
  }
}

// The forms are 00 with 4 bits for 0..15, 01 with 8 bits for 16..255, 10 with 16 bits below 65536,
// and 11 with 32 bits otherwise. Values 16..255 never begin with four zero bits, so 01 0000 with 8
// bits is free for 0xFFFFFF00 and up: 0xFFFFFFF0 becomes 01 0000 11110000.
void CodeWriter::number(uint32_t value) {
  if (value < 16) {
    bits(0, 2);
    bits(value, 4);
  } else if (value < 256) {
    bits(1, 2);
    bits(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    bits(1, 2);
    bits(0, 4);
    bits(value & 0xFF, 8);
  } else if (value < 0x10000) {
    bits(2, 2);
    bits(value, 16);
  } else {
    bits(3, 2);
    bits(value >> 16, 16);
    bits(value & 0xFFFF, 16);
  }
}

// Byte 0 is overwritten, so the XOR of all bytes becomes zero; empty code is left alone.
void sealCode(std::vector<uint8_t>& code) {
  if (code.empty()) return;
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

// Labels are numbered in creation order and start unbound (-1).
int Assembler::newLabel() {
  labels_.push_back(-1);
  return int(labels_.size() - 1);
}

// at throws for an unknown label, and binding again moves the label to the current position.
void Assembler::bind(int label) { labels_.at(size_t(label)) = int(commands_.size()); }

void Assembler::op(Op opcode, Arg a, Arg b, bool byteMode) {
  if (byteMode && !hasByteForm(opcode)) throw std::logic_error("vm assembler: no byte form");
  commands_.push_back({opcode, byteMode, a, b});
}

void Assembler::jump(Op opcode, int label) {
  // The label number travels in value and is resolved only in finish, so a label may be bound
  // after the jump that uses it.
  Arg target{Arg::Label, 0, uint32_t(label)};
  commands_.push_back({opcode, false, target, {}});
}

// The immediate is written as is, not through jumpValue; it equals the absolute form (index + 256)
// of command index kExitTarget.
void Assembler::exit() {
  commands_.push_back({Op::Jmp, false, Imm(kExitTarget + 256), {}});
}

// Mirrors the header of finish: 8 check bits, the 1 flag bit, then the length number. Ten data
// bytes store 9, a 6-bit number, so the data starts at bit 15.
size_t Assembler::staticDataBitOffset() const {
  if (staticData_.empty()) return 0;
  CodeWriter w;
  w.bits(0, 9);
  w.number(uint32_t(staticData_.size() - 1));
  return w.bitCount();
}

std::vector<uint8_t> Assembler::finish(size_t padTo) const {
  CodeWriter w;
  w.bits(0, 8);  // check byte, set at the end
  w.bits(staticData_.empty() ? 0 : 1, 1);
  if (!staticData_.empty()) {
    // The count is stored minus one, as one less than the number of bytes that follow.
    w.number(uint32_t(staticData_.size() - 1));
    for (uint8_t b : staticData_) w.bits(b, 8);
  }
  for (size_t i = 0; i < commands_.size(); i++) {
    const Command& c = commands_[i];
    uint32_t code = uint32_t(c.opcode);
    // Opcodes 0..7 take four bits starting with 0; the rest take six bits as code + 24, so Jmp (8)
    // becomes 100000 and Nop (39) becomes 111111, always starting with 1.
    if (code < 8) w.bits(code, 4);
    else w.bits(code + 24, 6);
    if (hasByteForm(c.opcode)) w.bits(c.byteMode ? 1 : 0, 1);
    int count = operandCount(c.opcode);
    if (count >= 1) {
      if (c.a.kind == Arg::Label) {
        int target = labels_.at(c.a.value);
        if (target < 0) throw std::logic_error("vm assembler: unbound label");
        // Distances are counted in commands, not bits, from this command's index.
        writeOperand(w, Imm(jumpValue(target, int64_t(i))), false);
      } else {
        writeOperand(w, c.a, c.byteMode);
      }
    }
    if (count == 2) writeOperand(w, c.b, c.byteMode);
  }
  std::vector<uint8_t> code = w.bytes();
  // Padding comes before sealing; being zero, it leaves the check byte unchanged.
  if (padTo > code.size()) code.resize(padTo, 0);
  sealCode(code);
  return code;
}

}  // namespace vmasm
