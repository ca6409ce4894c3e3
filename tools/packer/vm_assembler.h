#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// An assembler for the filter machine: writes commands as the bit-packed code bytes a filter
// record carries (first byte = XOR of the others). Jumps refer to labels; the shortest jump
// form is chosen when the program is finished.

namespace vmasm {

// Opcode numbers of the machine, written out here so that the assembler does not lean on the
// decoder's tables.
enum class Op : uint8_t {
  Mov = 0, Cmp, Add, Sub, Jz, Jnz, Inc, Dec, Jmp, Xor, And, Or, Test, Js, Jns, Jb, Jbe, Ja, Jae,
  Push, Pop, Call, Ret, Not, Shl, Shr, Sar, Neg, Pusha, Popa, Pushf, Popf, Movzx, Movsx, Xchg,
  Mul, Div, Adc, Sbb, Nop
};

struct Arg {
  enum Kind : uint8_t { None, Reg, Imm, Mem, Abs, Label } kind = None;
  int reg = 0;
  uint32_t value = 0;  // immediate, displacement, absolute address or label number
};

inline Arg R(int n) { return {Arg::Reg, n, 0}; }
inline Arg Imm(uint32_t v) { return {Arg::Imm, 0, v}; }
inline Arg Mem(int reg, uint32_t disp = 0) { return {Arg::Mem, reg, disp}; }  // [reg + disp]
inline Arg Abs(uint32_t addr) { return {Arg::Abs, 0, addr}; }                 // [addr]

class Assembler {
 public:
  int newLabel();
  void bind(int label);  // the label names the next command
  // One command; `byteMode` only for the opcodes that have a byte form.
  void op(Op opcode, Arg a = {}, Arg b = {}, bool byteMode = false);
  void opb(Op opcode, Arg a = {}, Arg b = {}) { op(opcode, a, b, true); }
  void jump(Op opcode, int label);  // JMP, the conditional jumps and CALL
  void exit();                      // ends the program (a jump past every command)
  void setStaticData(std::vector<uint8_t> data) { staticData_ = std::move(data); }
  size_t commandCount() const { return commands_.size(); }

  // The code bytes; `padTo` appends zero bytes up to that length (they read as harmless
  // commands after the program's end).
  std::vector<uint8_t> finish(size_t padTo = 0) const;
  // Bit offset of the static data's first byte within the finished code.
  size_t staticDataBitOffset() const;

 private:
  struct Command {
    Op opcode;
    bool byteMode;
    Arg a, b;
  };
  std::vector<Command> commands_;
  std::vector<int> labels_;  // command index per label, -1 while unbound
  std::vector<uint8_t> staticData_;
};

// Writes bits most significant first (exposed for tests that build code by hand).
class CodeWriter {
 public:
  void bits(uint32_t value, int count);
  void number(uint32_t value);  // the variable-length number form
  size_t bitCount() const { return bitCount_; }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Sets byte 0 of `code` to the XOR of the others.
void sealCode(std::vector<uint8_t>& code);

}  // namespace vmasm
