/*
 * Interprets a prepared command list over filter memory. A Machine holds the registers, flags,
 * memory pointer and two immediate slots, and resolve turns each operand into a register or memory
 * Location. Width then reads and writes that Location as a byte or a 32-bit word, and
 * runArithmetic carries out the commands that have a byte form. executeVmProgram handles jumps,
 * calls, returns, stack commands and standard filters itself. The budget is decremented on every
 * command but is tested only when control is transferred.
 */
#include <cstdint>

#include "unpack/filter_machine.h"

// Executes prepared commands. Every address into filter memory is masked; 32-bit accesses at the
// last addresses use the 4 bytes beyond the mask.

namespace {

// Where an operand lives once resolved: a register (or a copy of an immediate) or memory.
struct Location {
  uint32_t* reg;
  uint8_t* mem;
};

struct Machine {
  uint32_t r[9];  // R0..R7, and r[8] always 0 for absolute addresses
  uint32_t flags;
  uint8_t* mem;
  // One slot per operand, so an instruction with two immediates keeps both values apart.
  uint32_t immediates[2];

  Location resolve(const VmOperand& op, int slot) {
    switch (op.kind) {
      case VmOpReg:
        return {&r[op.reg], nullptr};
      case VmOpMem:
        // The base register is added before masking: with reg 8 and value 0x40010 the address is
        // 0x10.
        return {nullptr, mem + ((r[op.reg] + op.value) & kFilterMemoryMask)};
      default:  // immediates (and absent operands) are values whose writes go nowhere
        immediates[slot] = op.value;
        return {&immediates[slot], nullptr};
    }
  }
  uint32_t pop() {
    // Only the address is masked; R7 itself may leave 0..0x3FFFF, and RET relies on that.
    uint32_t v = vmLoad32(mem + (r[7] & kFilterMemoryMask));
    r[7] += 4;
    return v;
  }
  void push(uint32_t v) {
    r[7] -= 4;
    vmStore32(mem + (r[7] & kFilterMemoryMask), v);
  }
};

// Operand access. In byte mode an operand reads as its low byte and is written as one byte (a
// register keeps its upper 24 bits); the operation and its flags work on the values read.
template <bool Byte>
struct Width {
  static uint32_t read(const Location& l) {
    if (l.reg) return Byte ? *l.reg & 0xFF : *l.reg;
    return Byte ? l.mem[0] : vmLoad32(l.mem);
  }
  static void write(const Location& l, uint32_t v) {
    if (l.reg) *l.reg = Byte ? (*l.reg & ~0xFFu) | (v & 0xFF) : v;
    else if (Byte) l.mem[0] = uint8_t(v);
    else vmStore32(l.mem, v);
  }
};

uint32_t signOf(uint32_t r) { return r & kVmFlagSign; }
uint32_t zeroOrSign(uint32_t r) { return r == 0 ? kVmFlagZero : signOf(r); }

// The commands that have a byte form. Returns false for opcodes it does not handle.
template <bool Byte>
bool runArithmetic(Machine& m, const VmCommand& c) {
  using W = Width<Byte>;
  // Both operands are resolved and `a` is read before any write, so XCHG and the two-operand forms
  // see the original values.
  Location a = m.resolve(c.a, 0);
  Location b = m.resolve(c.b, 1);
  uint32_t x = W::read(a);
  uint32_t y, r;
  switch (c.opcode) {
    case VmMov:
      W::write(a, W::read(b));
      return true;
    case VmCmp:
    case VmSub:
      y = W::read(b);
      r = x - y;
      // Carry means an unsigned borrow: x = 1, y = 2 gives r = 0xFFFFFFFF > x, so Carry and Sign
      // are set. The Zero flag excludes the other two.
      m.flags = r == 0 ? kVmFlagZero : (r > x ? kVmFlagCarry : 0) | signOf(r);
      if (c.opcode == VmSub) W::write(a, r);
      return true;
    case VmAdd:
      y = W::read(b);
      r = x + y;
      m.flags = r == 0 ? kVmFlagZero : (r < x ? kVmFlagCarry : 0) | signOf(r);
      W::write(a, r);
      return true;
    case VmAdc: {
      uint32_t carry = m.flags & kVmFlagCarry;
      y = W::read(b);
      r = x + y + carry;
      // r == x with a carry in happens only when y + carry wraps to 2^32, for example y =
      // 0xFFFFFFFF with carry 1, which is a carry out.
      m.flags = r == 0 ? kVmFlagZero : (r < x || (r == x && carry) ? kVmFlagCarry : 0) | signOf(r);
      W::write(a, r);
      return true;
    }
    case VmSbb: {
      uint32_t carry = m.flags & kVmFlagCarry;
      y = W::read(b);
      r = x - y - carry;
      m.flags = r == 0 ? kVmFlagZero : (r > x || (r == x && carry) ? kVmFlagCarry : 0) | signOf(r);
      W::write(a, r);
      return true;
    }
    case VmInc:
    case VmDec:
      r = c.opcode == VmInc ? x + 1 : x - 1;
      m.flags = zeroOrSign(r);
      W::write(a, r);
      return true;
    case VmXor:
    case VmAnd:
    case VmOr:
    case VmTest:
      y = W::read(b);
      r = c.opcode == VmXor ? x ^ y : c.opcode == VmOr ? x | y : x & y;
      m.flags = zeroOrSign(r);
      if (c.opcode != VmTest) W::write(a, r);
      return true;
    case VmNot:
      W::write(a, ~x);
      return true;
    case VmNeg:
      r = 0 - x;
      // Negation sets Carry for every nonzero operand.
      m.flags = r == 0 ? kVmFlagZero : kVmFlagCarry | signOf(r);
      W::write(a, r);
      return true;
    case VmShl:
    case VmShr:
    case VmSar: {
      y = W::read(b);
      // Carry is the last bit shifted out, found by shifting one place less. SHL by 1 takes bit 31
      // of x, and SHR by 1 takes bit 0.
      uint32_t n = y & 31, before = (y - 1) & 31, carry;
      if (c.opcode == VmShl) {
        r = x << n;
        carry = (x << before) >> 31;
      } else if (c.opcode == VmShr) {
        r = x >> n;
        carry = (x >> before) & 1;
      } else {
        int32_t sx = int32_t(x);
        r = uint32_t(sx >> n);
        carry = uint32_t(sx >> before) & 1;
      }
      m.flags = zeroOrSign(r) | carry;
      W::write(a, r);
      return true;
    }
    case VmXchg:
      y = W::read(b);
      W::write(a, y);
      W::write(b, x);
      return true;
    case VmMul:
      W::write(a, x * W::read(b));
      return true;
    case VmDiv:
      y = W::read(b);
      // A zero divisor leaves the destination unchanged.
      if (y != 0) W::write(a, x / y);
      return true;
    default:
      return false;
  }
}

bool jumpTaken(uint8_t opcode, uint32_t flags) {
  switch (opcode) {
    case VmJz: return (flags & kVmFlagZero) != 0;
    case VmJnz: return (flags & kVmFlagZero) == 0;
    case VmJs: return (flags & kVmFlagSign) != 0;
    case VmJns: return (flags & kVmFlagSign) == 0;
    case VmJb: return (flags & kVmFlagCarry) != 0;
    case VmJbe: return (flags & (kVmFlagCarry | kVmFlagZero)) != 0;
    case VmJa: return (flags & (kVmFlagCarry | kVmFlagZero)) == 0;
    case VmJae: return (flags & kVmFlagCarry) == 0;
    default: return true;  // JMP
  }
}

}  // namespace

bool executeVmProgram(VmProgram& program, uint8_t* memory, uint32_t registers[8], uint32_t budget) {
  Machine m;
  for (int i = 0; i < 8; i++) m.r[i] = registers[i];
  m.r[8] = 0;
  m.flags = 0;
  m.mem = memory;

  const VmCommand* commands = program.commands.data();
  const uint32_t count = uint32_t(program.commands.size());
  // Signed 64-bit, so decrementing past zero cannot wrap. A straight run longer than the budget
  // still completes.
  int64_t left = budget;
  uint32_t index = 0;
  bool ok = true;

  while (index < count) {
    const VmCommand& c = commands[index];
    left--;
    uint32_t target;
    switch (c.opcode) {
      case VmJz: case VmJnz: case VmJmp: case VmJs: case VmJns:
      case VmJb: case VmJbe: case VmJa: case VmJae:
        if (!jumpTaken(c.opcode, m.flags)) {
          index++;
          continue;
        }
        target = Width<false>::read(m.resolve(c.a, 0));
        break;
      case VmCall:
        target = Width<false>::read(m.resolve(c.a, 0));
        // The return address is the next command index, on the filter stack.
        m.push(index + 1);
        break;
      case VmRet:
        // An empty stack: the program is finished.
        target = m.r[7] >= kFilterMemorySize ? 0xFFFFFFFFu : m.pop();
        break;
      case VmPush:
        // R7 is lowered before the operand is read, so PUSH R7 stores the lowered value.
        m.r[7] -= 4;
        vmStore32(m.mem + (m.r[7] & kFilterMemoryMask), Width<false>::read(m.resolve(c.a, 0)));
        index++;
        continue;
      case VmPop: {
        // The value is taken before the write and R7 is raised after it, so POP R7 ends with the
        // loaded value plus 4.
        uint32_t v = vmLoad32(m.mem + (m.r[7] & kFilterMemoryMask));
        Width<false>::write(m.resolve(c.a, 0), v);
        m.r[7] += 4;
        index++;
        continue;
      }
      case VmPusha: {
        uint32_t sp = m.r[7];
        // R0 goes to sp-4 and so on down to R7 at sp-32, which becomes the new stack top.
        for (int i = 0; i < 8; i++) vmStore32(m.mem + ((sp - 4 * (i + 1)) & kFilterMemoryMask), m.r[i]);
        m.r[7] = sp - 32;
        index++;
        continue;
      }
      case VmPopa: {
        uint32_t sp = m.r[7];
        // Reads in the PUSHA layout: R7 comes from sp and R0 from sp+28, so R7 gets back the value
        // it had before PUSHA.
        for (int i = 0; i < 8; i++) m.r[7 - i] = vmLoad32(m.mem + ((sp + 4 * i) & kFilterMemoryMask));
        index++;
        continue;
      }
      case VmPushf:
        m.push(m.flags);
        index++;
        continue;
      case VmPopf:
        m.flags = m.pop();
        index++;
        continue;
      case VmMovzx:
      case VmMovsx: {
        Location a = m.resolve(c.a, 0);
        // The source is always read as one byte: 0x80 becomes 0xFFFFFF80 with MOVSX and 0x80 with
        // MOVZX.
        uint32_t v = Width<true>::read(m.resolve(c.b, 1));
        Width<false>::write(a, c.opcode == VmMovsx ? uint32_t(int32_t(int8_t(uint8_t(v)))) : v);
        index++;
        continue;
      }
      case VmStandard:
        runStandardFilter(int(c.a.value), m.mem, m.r);
        index++;
        continue;
      case VmNop:
        index++;
        continue;
      default:
        // Opcodes that runArithmetic does not handle change nothing but still count against the
        // budget.
        if (c.byteMode) runArithmetic<true>(m, c);
        else runArithmetic<false>(m, c);
        index++;
        continue;
    }
    // A transfer of control: a target outside the command list (also one before command 0)
    // ends the program; otherwise the budget is checked here.
    if (target >= count) break;
    // A transfer with the budget used up fails before jumping, even one that would have ended the
    // program by RET.
    if (left <= 0) {
      ok = false;
      break;
    }
    index = target;
  }
  // The registers are copied back whether or not the budget ran out.
  for (int i = 0; i < 8; i++) registers[i] = m.r[i];
  return ok;
}
