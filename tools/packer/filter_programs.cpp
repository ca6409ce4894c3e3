/*
 * Builds the VM programs that undo the packer's filter transforms, each written with the vmasm
 * Assembler as the inverse of an encode* function in filter_encoders.cpp. assemble picks a builder
 * by Kind; each builder makes labels, emits instructions and jumps, binds the labels and returns
 * the Assembler. Programs run with the record's registers, with R4 holding the block length and R6
 * its file offset. E8, X64 and Itanium rewrite the block in place, while Delta, RGB, Audio and
 * Upcase write after the input at R4 and store that start at kResultStart. The helpers emit shared
 * sequences and overwrite the registers their comments name.
 */
#include "filter_programs.h"

namespace filterprog {

using namespace vmasm;

namespace {

// Global-area words where the two-buffer programs leave the output's start and, for Upcase, its
// length.
constexpr uint32_t kResultStart = 0x3C020;
constexpr uint32_t kResultLength = 0x3C01C;
constexpr uint32_t kScratch = 0x3D000;  // working variables inside the global area

// reg = |reg| (32-bit signed)
void absolute(Assembler& a, int reg) {
  // Test sets the sign flag from the value itself, so only negative values reach Neg.
  int done = a.newLabel();
  a.op(Op::Test, R(reg), R(reg));
  a.jump(Op::Jns, done);
  a.op(Op::Neg, R(reg));
  a.bind(done);
}

// The 32-bit target at [R`field`], whose offset is R`field` + R6, turned back from an address
// into a relative target (for targets within 2^24 bytes; R5 = 2^24). Uses R1 and R2.
void restoreTarget(Assembler& a, int field) {
  // R2 becomes the field's offset and R1 the stored value. A non-negative value below 2^24 loses
  // the offset; a negative one gains 2^24 only when value plus offset stays non-negative; anything
  // else is untouched. Example with offset 0x100A: 0x102A becomes 0x20, 0xFFFFF000 becomes
  // 0x00FFF000, and 0x01000000 stays. Callers set R5 to 2^24 first.
  int negative = a.newLabel(), store = a.newLabel(), skip = a.newLabel();
  a.op(Op::Mov, R(2), R(field));
  a.op(Op::Add, R(2), R(6));
  a.op(Op::Mov, R(1), Mem(field));
  a.op(Op::Test, R(1), R(1));
  a.jump(Op::Js, negative);
  // The sign was tested already, so this unsigned compare only catches values from 2^24 to 2^31 -
  // 1.
  a.op(Op::Cmp, R(1), R(5));
  a.jump(Op::Jae, skip);
  a.op(Op::Sub, R(1), R(2));
  a.jump(Op::Jmp, store);
  a.bind(negative);
  a.op(Op::Add, R(2), R(1));
  a.jump(Op::Js, skip);
  a.op(Op::Add, R(1), R(5));
  a.bind(store);
  a.op(Op::Mov, Mem(field), R(1));
  a.bind(skip);
}

Assembler e8(bool withE9) {
  Assembler a;
  int loop = a.newLabel(), end = a.newLabel();
  a.op(Op::Mov, R(5), Imm(0x1000000));
  a.op(Op::Sub, R(4), Imm(4));  // scan limit; wraps high for blocks under 4 bytes
  // After the subtraction, blocks of 0x3C000 bytes or more and blocks under 4 bytes (wrapped high)
  // both compare at or above the limit and end. A 4-byte block gives limit 0 and an empty scan.
  a.op(Op::Cmp, R(4), Imm(0x3C000 - 4));
  a.jump(Op::Jae, end);
  a.op(Op::Xor, R(0), R(0));
  a.bind(loop);
  a.op(Op::Cmp, R(0), R(4));
  a.jump(Op::Jae, end);
  a.op(Op::Movzx, R(1), Mem(0));
  // Incrementing before the conversion leaves R0 at the field, from which restoreTarget computes
  // the offset.
  a.op(Op::Inc, R(0));
  // Clearing bit 0 maps 0xE9 to 0xE8, so one compare accepts both opcodes.
  if (withE9) a.opb(Op::And, R(1), Imm(0xFE));
  a.opb(Op::Cmp, R(1), Imm(0xE8));
  a.jump(Op::Jnz, loop);
  restoreTarget(a, 0);
  // The field is skipped whether or not it was converted.
  a.op(Op::Add, R(0), Imm(4));
  a.jump(Op::Jmp, loop);
  a.bind(end);
  a.op(Op::Ret);
  return a;
}

}  // namespace

// Opcodes whose ModRM is checked for a RIP-relative operand; encodeX64 scans with this same table.
const uint8_t kX64DataOpcodes[14] = {0x03, 0x2B, 0x33, 0x38, 0x39, 0x3A, 0x3B, 0x63, 0x85, 0x88, 0x89, 0x8A, 0x8B, 0x8D};

namespace {

// Jumps to `label` when `bytes` bytes from R`reg` on would pass the block's end (R4). Uses R2.
void jumpIfPastEnd(Assembler& a, int reg, uint32_t bytes, int label) {
  // Example: with R4 = 15, R0 = 10 and 5 bytes, R2 is 15, which is not above R4, so the scan goes
  // on; bytes 10 to 14 are in the block.
  a.op(Op::Mov, R(2), R(reg));
  a.op(Op::Add, R(2), Imm(bytes));
  a.op(Op::Cmp, R(2), R(4));
  a.jump(Op::Ja, label);
}

// x86-64 code: the 32-bit targets of calls (E8), of indirect calls and jumps through memory
// (FF 15, FF 25) and of RIP-relative data operands ([REX] op ModRM=00xxx101) are turned into
// addresses counted from the start of the image, by the same map as E8. R0 = file offset of the
// image, R6 = file offset of the block.
// R0 position, R1 byte, R2 scratch, R3 field position, R4 size, R5 2^24, R6 block offset in the image.
Assembler x64() {
  Assembler a;
  int loop = a.newLabel(), notCall = a.newLabel(), indirect = a.newLabel(), notIndirect = a.newLabel(),
      noRex = a.newLabel(), dataOp = a.newLabel(), convert = a.newLabel(), next = a.newLabel(),
      end = a.newLabel();
  // Blocks of 0x3C000 bytes or more are left as they are, as encodeX64 leaves them.
  a.op(Op::Cmp, R(4), Imm(0x3C000));
  a.jump(Op::Jae, end);
  // R6 minus the image's file offset is the block's position in the image, so restoreTarget's
  // offsets count from the image start. R0 is then free to serve as the position.
  a.op(Op::Sub, R(6), R(0));
  a.op(Op::Mov, R(5), Imm(0x1000000));
  a.op(Op::Xor, R(0), R(0));
  a.bind(loop);
  jumpIfPastEnd(a, 0, 5, end);
  a.op(Op::Movzx, R(1), Mem(0));
  a.op(Op::Cmp, R(1), Imm(0xE8));
  a.jump(Op::Jnz, notCall);
  // R3 always holds the field position on reaching convert: one past E8, or two past FF.
  a.op(Op::Mov, R(3), R(0));
  a.op(Op::Inc, R(3));
  a.jump(Op::Jmp, convert);
  a.bind(notCall);
  a.op(Op::Cmp, R(1), Imm(0xFF));
  a.jump(Op::Jnz, notIndirect);
  // FF 15 and FF 25 need six bytes; a short tail or any other second byte moves on by one.
  jumpIfPastEnd(a, 0, 6, next);
  a.op(Op::Movzx, R(1), Mem(0, 1));
  a.op(Op::Cmp, R(1), Imm(0x15));
  a.jump(Op::Jz, indirect);
  a.op(Op::Cmp, R(1), Imm(0x25));
  a.jump(Op::Jnz, next);
  a.bind(indirect);
  a.op(Op::Mov, R(3), R(0));
  a.op(Op::Add, R(3), Imm(2));
  a.jump(Op::Jmp, convert);
  a.bind(notIndirect);
  a.op(Op::Mov, R(3), R(0));
  // A byte whose high nibble is 4 is a REX prefix: R3 steps over it, and R1 takes the opcode that
  // follows.
  a.op(Op::Mov, R(2), R(1));
  a.op(Op::And, R(2), Imm(0xF0));
  a.op(Op::Cmp, R(2), Imm(0x40));
  a.jump(Op::Jnz, noRex);
  a.op(Op::Inc, R(3));
  a.op(Op::Movzx, R(1), Mem(3));
  a.bind(noRex);
  // The opcode, the ModRM byte and a 4-byte field must all fit from R3.
  jumpIfPastEnd(a, 3, 6, next);
  // One compare and branch is emitted per table entry, in table order.
  for (uint8_t opcode : kX64DataOpcodes) {
    a.op(Op::Cmp, R(1), Imm(opcode));
    a.jump(Op::Jz, dataOp);
  }
  a.jump(Op::Jmp, next);
  a.bind(dataOp);
  a.op(Op::Movzx, R(1), Mem(3, 1));
  // mod 00 with r/m 101 marks a RIP-relative operand; any other ModRM moves on.
  a.op(Op::And, R(1), Imm(0xC7));
  a.op(Op::Cmp, R(1), Imm(5));
  a.jump(Op::Jnz, next);
  a.op(Op::Add, R(3), Imm(2));
  a.bind(convert);
  restoreTarget(a, 3);
  // Scanning resumes behind the field, matching encodeX64.
  a.op(Op::Mov, R(0), R(3));
  a.op(Op::Add, R(0), Imm(4));
  a.jump(Op::Jmp, loop);
  a.bind(next);
  a.op(Op::Inc, R(0));
  a.jump(Op::Jmp, loop);
  a.bind(end);
  a.op(Op::Ret);
  return a;
}

Assembler itanium() {
  Assembler a;
  int loop = a.newLabel(), slot = a.newLabel(), nextSlot = a.newLabel(), nextBundle = a.newLabel(),
      end = a.newLabel();
  a.op(Op::Cmp, R(4), Imm(0x3C000));
  a.jump(Op::Jae, end);
  // R4 becomes the scan limit size - 21. Jbe ends at once for blocks of 21 bytes or fewer, where
  // the subtraction gives zero or borrows.
  a.op(Op::Sub, R(4), Imm(21));
  a.jump(Op::Jbe, end);
  // R6 becomes the number of the first bundle and rises by one per bundle, the same count the
  // encoder added.
  a.op(Op::Shr, R(6), Imm(4));
  a.op(Op::Xor, R(0), R(0));
  a.bind(loop);
  a.op(Op::Cmp, R(0), R(4));
  a.jump(Op::Jae, end);
  a.op(Op::Movzx, R(1), Mem(0));
  a.op(Op::And, R(1), Imm(0x1F));
  // The borrow from templates 0 to 15 sends them to the next bundle.
  a.op(Op::Sub, R(1), Imm(16));
  a.jump(Op::Jb, nextBundle);
  // Slot mask for template t: 3-bit entries of 0x104E34 indexed by t / 2.
  a.op(Op::Shr, R(1), Imm(1));
  // R1 = (template - 16) / 2 * 3 is the shift to that 3-bit entry. Bit 0 of the resulting mask
  // stands for the current slot, and each shift right moves to the next slot.
  a.op(Op::Mul, R(1), Imm(3));
  a.op(Op::Mov, R(2), Imm(0x104E34));
  a.op(Op::Shr, R(2), R(1));
  a.op(Op::And, R(2), Imm(7));
  a.op(Op::Mov, R(3), Imm(5));  // bit position of the slot
  a.bind(slot);
  a.op(Op::Test, R(2), Imm(1));
  a.jump(Op::Jz, nextSlot);
  // The first pass reads the 4-bit opcode at slot bit 37 and skips the slot unless it is 5. The
  // second pass leaves R5 at the byte holding slot bit 13, R1 at the bit shift within it, and R7
  // at that 32-bit word shifted down.
  for (uint32_t field : {37u, 13u}) {
    a.op(Op::Mov, R(1), R(3));
    a.op(Op::Add, R(1), Imm(field));
    a.op(Op::Mov, R(5), R(1));
    a.op(Op::Shr, R(5), Imm(3));
    a.op(Op::Add, R(5), R(0));
    a.op(Op::And, R(1), Imm(7));
    a.op(Op::Mov, R(7), Mem(5));
    a.op(Op::Shr, R(7), R(1));
    if (field == 37) {
      a.op(Op::And, R(7), Imm(15));
      a.op(Op::Cmp, R(7), Imm(5));
      a.jump(Op::Jnz, nextSlot);
    }
  }
  a.op(Op::And, R(7), Imm(0xFFFFF));
  a.op(Op::Shl, R(7), R(1));
  a.op(Op::Xor, Mem(5), R(7));  // clear the field
  a.op(Op::Shr, R(7), R(1));
  // The old field, minus the bundle number and masked to 20 bits, is XORed into the now-zero bits.
  // Example: stored 4 in bundle 6 gives 0xFFFFE.
  a.op(Op::Sub, R(7), R(6));
  a.op(Op::And, R(7), Imm(0xFFFFF));
  a.op(Op::Shl, R(7), R(1));
  a.op(Op::Xor, Mem(5), R(7));
  a.bind(nextSlot);
  a.op(Op::Add, R(3), Imm(41));
  a.op(Op::Shr, R(2), Imm(1));
  // Jnz uses the flags of the shift, so the bundle is done once no set mask bit remains.
  a.jump(Op::Jnz, slot);
  a.bind(nextBundle);
  a.op(Op::Add, R(0), Imm(16));
  a.op(Op::Inc, R(6));
  a.jump(Op::Jmp, loop);
  a.bind(end);
  a.exit();  // R7 served as a scratch register
  return a;
}

Assembler delta() {
  Assembler a;
  int channel = a.newLabel(), inner = a.newLabel(), next = a.newLabel(), fewer = a.newLabel(),
      end = a.newLabel();
  // Output goes right after the input, at offset R4.
  a.op(Op::Mov, Abs(kResultStart), R(4));
  a.op(Op::Cmp, R(4), Imm(0x1E000));
  a.jump(Op::Jae, end);
  // More channels than bytes are cut to the byte count.
  a.op(Op::Cmp, R(0), R(4));
  a.jump(Op::Jbe, fewer);
  a.op(Op::Mov, R(0), R(4));
  a.bind(fewer);
  a.op(Op::Xor, R(1), R(1));  // source
  a.op(Op::Xor, R(2), R(2));  // channel
  a.op(Op::Mov, R(6), R(4));
  a.op(Op::Add, R(6), R(4));  // end of the result
  a.bind(channel);
  a.op(Op::Cmp, R(2), R(0));
  a.jump(Op::Jae, end);
  // Channel c's output starts at R4 + c and steps by the channel count. Input is read straight on
  // from R1, since the encoder stored the channels one after another.
  a.op(Op::Mov, R(3), R(4));
  a.op(Op::Add, R(3), R(2));
  a.op(Op::Xor, R(5), R(5));
  a.bind(inner);
  a.op(Op::Cmp, R(3), R(6));
  a.jump(Op::Jae, next);
  // The running value minus each stored byte rebuilds the original byte.
  a.opb(Op::Sub, R(5), Mem(1));
  a.op(Op::Inc, R(1));
  a.opb(Op::Mov, Mem(3), R(5));
  a.op(Op::Add, R(3), R(0));
  a.jump(Op::Jmp, inner);
  a.bind(next);
  a.op(Op::Inc, R(2));
  a.jump(Op::Jmp, channel);
  a.bind(end);
  a.op(Op::Ret);
  return a;
}

Assembler rgb() {
  Assembler a;
  // These are kept in memory since all eight registers hold values inside the loop.
  const uint32_t posR = kScratch, channel = kScratch + 4, pa = kScratch + 8, pb = kScratch + 12;
  int chan = a.newLabel(), inner = a.newLabel(), notPrev = a.newLabel(), have = a.newLabel(),
      nextChan = a.newLabel(), post = a.newLabel(), postLoop = a.newLabel(), end = a.newLabel();
  a.op(Op::Mov, Abs(kResultStart), R(4));
  a.op(Op::Cmp, R(4), Imm(0x1E000));
  a.jump(Op::Jae, end);
  // R1 is reused as the position, so posR is saved first.
  a.op(Op::Mov, Abs(posR), R(1));
  a.op(Op::Xor, R(5), R(5));  // source
  a.op(Op::Mov, Abs(channel), Imm(0));
  a.bind(chan);
  a.op(Op::Mov, R(1), Abs(channel));
  a.op(Op::Cmp, R(1), Imm(3));
  a.jump(Op::Jae, post);
  a.op(Op::Xor, R(6), R(6));  // prev
  a.bind(inner);
  a.op(Op::Cmp, R(1), R(4));
  a.jump(Op::Jae, nextChan);
  a.op(Op::Mov, R(3), R(6));
  a.op(Op::Cmp, R(1), R(0));  // a row above exists when i >= width + 3
  a.jump(Op::Jb, have);
  // R7 = R4 + i - R0 addresses the up-left output byte and R7 + 3 the byte above, so R0 is three
  // more than the row distance.
  a.op(Op::Mov, R(7), R(4));
  a.op(Op::Add, R(7), R(1));
  a.op(Op::Sub, R(7), R(0));
  a.op(Op::Movzx, R(3), Mem(7, 3));  // up
  a.op(Op::Movzx, R(7), Mem(7));     // up-left
  // pa = |up - upLeft|, pb = |prev - upLeft| and R2 = pc = |prev + up - 2 upLeft|: the encoder's
  // distances from p = prev + up - upLeft.
  a.op(Op::Mov, R(2), R(3));
  a.op(Op::Sub, R(2), R(7));
  absolute(a, 2);
  a.op(Op::Mov, Abs(pa), R(2));
  a.op(Op::Mov, R(2), R(6));
  a.op(Op::Sub, R(2), R(7));
  absolute(a, 2);
  a.op(Op::Mov, Abs(pb), R(2));
  a.op(Op::Mov, R(2), R(6));
  a.op(Op::Add, R(2), R(3));
  a.op(Op::Sub, R(2), R(7));
  a.op(Op::Sub, R(2), R(7));
  absolute(a, 2);  // pc
  // The strict Ja compares keep prev on ties, then up (already in R3) over upLeft.
  a.op(Op::Cmp, Abs(pa), Abs(pb));
  a.jump(Op::Ja, notPrev);
  a.op(Op::Cmp, Abs(pa), R(2));
  a.jump(Op::Ja, notPrev);
  a.op(Op::Mov, R(3), R(6));
  a.jump(Op::Jmp, have);
  a.bind(notPrev);
  a.op(Op::Cmp, Abs(pb), R(2));
  a.jump(Op::Jbe, have);
  a.op(Op::Mov, R(3), R(7));
  a.bind(have);
  // The output byte is predicted minus the stored byte, masked to 8 bits, and it also becomes
  // prev.
  a.op(Op::Movzx, R(7), Mem(5));
  a.op(Op::Inc, R(5));
  a.op(Op::Mov, R(6), R(3));
  a.op(Op::Sub, R(6), R(7));
  a.op(Op::And, R(6), Imm(0xFF));
  a.op(Op::Mov, R(7), R(4));
  a.op(Op::Add, R(7), R(1));
  a.opb(Op::Mov, Mem(7), R(6));
  a.op(Op::Add, R(1), Imm(3));
  a.jump(Op::Jmp, inner);
  a.bind(nextChan);
  a.op(Op::Inc, Abs(channel));
  a.jump(Op::Jmp, chan);
  a.bind(post);
  // Green step: from posR on, each pixel's first and third bytes get its middle byte added. R2 =
  // size - 2 ends at once for blocks of 2 bytes or fewer and bounds the last pixel.
  a.op(Op::Mov, R(1), Abs(posR));
  a.op(Op::Mov, R(2), R(4));
  a.op(Op::Sub, R(2), Imm(2));
  a.jump(Op::Jbe, end);
  a.bind(postLoop);
  a.op(Op::Cmp, R(1), R(2));
  a.jump(Op::Jae, end);
  a.op(Op::Mov, R(7), R(4));
  a.op(Op::Add, R(7), R(1));
  a.op(Op::Movzx, R(3), Mem(7, 1));  // green
  a.opb(Op::Add, Mem(7), R(3));
  a.opb(Op::Add, Mem(7, 2), R(3));
  a.op(Op::Add, R(1), Imm(3));
  a.jump(Op::Jmp, postLoop);
  a.bind(end);
  a.exit();
  return a;
}

Assembler audio() {
  Assembler a;
  // prevByte through d3 come first, then k1..k3 at +28..+36, seven error sums from +40 and count
  // at +68. Clearing +8 up to +72 resets all of it for every channel.
  const uint32_t prevByte = kScratch + 8, prevDelta = kScratch + 12, d1 = kScratch + 16, d2 = kScratch + 20,
                 d3 = kScratch + 24, k1 = kScratch + 28, sum0 = kScratch + 40, count = kScratch + 68,
                 stateEnd = kScratch + 72;
  int fewer = a.newLabel(), chan = a.newLabel(), clear = a.newLabel(), inner = a.newLabel(),
      minLoop = a.newLabel(), noNew = a.newLabel(), clearSums = a.newLabel(), increase = a.newLabel(),
      next = a.newLabel(), nextChan = a.newLabel(), end = a.newLabel();
  a.op(Op::Mov, Abs(kResultStart), R(4));
  a.op(Op::Cmp, R(4), Imm(0x1E000));
  a.jump(Op::Jae, end);
  a.op(Op::Cmp, R(0), R(4));
  a.jump(Op::Jbe, fewer);
  a.op(Op::Mov, R(0), R(4));
  a.bind(fewer);
  a.op(Op::Xor, R(5), R(5));  // source
  a.op(Op::Xor, R(2), R(2));  // channel
  a.bind(chan);
  a.op(Op::Cmp, R(2), R(0));
  a.jump(Op::Jae, end);
  a.op(Op::Mov, R(3), Imm(prevByte));
  a.bind(clear);
  a.op(Op::Mov, Mem(3), Imm(0));
  a.op(Op::Add, R(3), Imm(4));
  a.op(Op::Cmp, R(3), Imm(stateEnd));
  a.jump(Op::Jb, clear);
  // R1 walks the channel's samples, stepping by the channel count at next.
  a.op(Op::Mov, R(1), R(2));
  a.bind(inner);
  a.op(Op::Cmp, R(1), R(4));
  a.jump(Op::Jae, nextChan);
  a.op(Op::Mov, Abs(d3), Abs(d2));
  a.op(Op::Mov, R(3), Abs(prevDelta));
  a.op(Op::Sub, R(3), Abs(d1));
  a.op(Op::Mov, Abs(d2), R(3));
  a.op(Op::Mov, Abs(d1), Abs(prevDelta));
  // predicted = (8 * prevByte + k1*d1 + k2*d2 + k3*d3) >> 3, masked to a byte, the encoder's
  // guess.
  a.op(Op::Mov, R(3), Abs(prevByte));
  a.op(Op::Shl, R(3), Imm(3));
  for (uint32_t k = 0; k < 3; k++) {
    a.op(Op::Mov, R(6), Abs(k1 + 4 * k));
    a.op(Op::Mul, R(6), Abs(d1 + 4 * k));
    a.op(Op::Add, R(3), R(6));
  }
  a.op(Op::Shr, R(3), Imm(3));
  a.op(Op::And, R(3), Imm(0xFF));  // predicted
  a.op(Op::Movzx, R(6), Mem(5));
  a.op(Op::Inc, R(5));
  // R6 is the stored code and R3 the rebuilt sample: predicted minus code.
  a.op(Op::Sub, R(3), R(6));
  a.op(Op::And, R(3), Imm(0xFF));
  a.op(Op::Mov, R(7), R(4));
  a.op(Op::Add, R(7), R(1));
  a.opb(Op::Mov, Mem(7), R(3));
  // prevDelta is the sign-extended byte difference between the new sample and the old one.
  a.op(Op::Mov, R(7), R(3));
  a.op(Op::Sub, R(7), Abs(prevByte));
  a.op(Op::Movsx, R(7), R(7));
  a.op(Op::Mov, Abs(prevDelta), R(7));
  a.op(Op::Mov, Abs(prevByte), R(3));
  // The code, sign-extended and times 8, is the error e. sum0 gathers |e|, and the pairs that
  // follow gather |e - d| and |e + d| for d1, d2 and d3.
  a.op(Op::Movsx, R(6), R(6));
  a.op(Op::Shl, R(6), Imm(3));
  a.op(Op::Mov, R(3), R(6));
  absolute(a, 3);
  a.op(Op::Add, Abs(sum0), R(3));
  for (uint32_t k = 0; k < 3; k++) {
    a.op(Op::Mov, R(3), R(6));
    a.op(Op::Sub, R(3), Abs(d1 + 4 * k));
    absolute(a, 3);
    a.op(Op::Add, Abs(sum0 + 4 + 8 * k), R(3));
    a.op(Op::Mov, R(3), R(6));
    a.op(Op::Add, R(3), Abs(d1 + 4 * k));
    absolute(a, 3);
    a.op(Op::Add, Abs(sum0 + 8 + 8 * k), R(3));
  }
  // Adaptation runs when the count before its increment is a multiple of 32, the first sample
  // included.
  a.op(Op::Mov, R(3), Abs(count));
  a.op(Op::Inc, Abs(count));
  a.op(Op::Test, R(3), Imm(0x1F));
  a.jump(Op::Jnz, next);
  // Smallest sum (first one on ties): R3 = its address, 0 for sum 0.
  a.op(Op::Mov, R(7), Abs(sum0));
  a.op(Op::Xor, R(3), R(3));
  a.op(Op::Mov, R(6), Imm(sum0 + 4));
  a.bind(minLoop);
  // The unsigned Jae keeps the earlier sum on ties.
  a.op(Op::Cmp, Mem(6), R(7));
  a.jump(Op::Jae, noNew);
  a.op(Op::Mov, R(7), Mem(6));
  a.op(Op::Mov, R(3), R(6));
  a.bind(noNew);
  a.op(Op::Add, R(6), Imm(4));
  a.op(Op::Cmp, R(6), Imm(count));
  a.jump(Op::Jb, minLoop);
  a.op(Op::Mov, R(6), Imm(sum0));
  a.bind(clearSums);
  a.op(Op::Mov, Mem(6), Imm(0));
  a.op(Op::Add, R(6), Imm(4));
  a.op(Op::Cmp, R(6), Imm(count));
  a.jump(Op::Jb, clearSums);
  a.op(Op::Test, R(3), R(3));
  a.jump(Op::Jz, next);
  // Example: address sum0 + 16 gives index 4, so it adjusts coefficient (4 - 1) / 2 = 1, which is
  // k2, and raises it because the index is even. Odd indexes lower their coefficient.
  a.op(Op::Sub, R(3), Imm(sum0));
  a.op(Op::Shr, R(3), Imm(2));  // index 1..6
  a.op(Op::Mov, R(6), R(3));
  a.op(Op::Dec, R(6));
  a.op(Op::Shr, R(6), Imm(1));
  a.op(Op::Shl, R(6), Imm(2));
  a.op(Op::Add, R(6), Imm(k1));  // the coefficient it adjusts
  a.op(Op::Test, R(3), Imm(1));
  a.jump(Op::Jz, increase);
  // A coefficient is lowered only while coef + 16 is non-negative and raised only while coef - 16
  // is negative. This keeps each one in [-17, 16], as encodeAudio does.
  a.op(Op::Mov, R(7), Mem(6));
  a.op(Op::Add, R(7), Imm(16));
  a.jump(Op::Js, next);
  a.op(Op::Dec, Mem(6));
  a.jump(Op::Jmp, next);
  a.bind(increase);
  a.op(Op::Mov, R(7), Mem(6));
  a.op(Op::Sub, R(7), Imm(16));
  a.jump(Op::Jns, next);
  a.op(Op::Inc, Mem(6));
  a.bind(next);
  a.op(Op::Add, R(1), R(0));
  a.jump(Op::Jmp, inner);
  a.bind(nextChan);
  a.op(Op::Inc, R(2));
  a.jump(Op::Jmp, chan);
  a.bind(end);
  a.exit();
  return a;
}

Assembler upcase() {
  Assembler a;
  int loop = a.newLabel(), store = a.newLabel(), done = a.newLabel(), end = a.newLabel();
  a.op(Op::Cmp, R(4), Imm(0x1E000));
  a.jump(Op::Jae, end);
  // Input is read from 0 and output written from R4. Byte 2 escapes the next byte: 2 then 2 writes
  // 2, 2 then x writes x - 32, and any other byte is copied. Example: 2, 0x61 writes 0x41.
  a.op(Op::Xor, R(0), R(0));
  a.op(Op::Mov, R(1), R(4));
  a.bind(loop);
  a.op(Op::Cmp, R(0), R(4));
  a.jump(Op::Jae, done);
  a.op(Op::Movzx, R(2), Mem(0));
  a.op(Op::Inc, R(0));
  a.op(Op::Cmp, R(2), Imm(2));
  a.jump(Op::Jnz, store);
  a.op(Op::Movzx, R(2), Mem(0));
  a.op(Op::Inc, R(0));
  a.op(Op::Cmp, R(2), Imm(2));
  a.jump(Op::Jz, store);
  a.op(Op::Sub, R(2), Imm(32));
  a.bind(store);
  a.opb(Op::Mov, Mem(1), R(2));
  a.op(Op::Inc, R(1));
  a.jump(Op::Jmp, loop);
  a.bind(done);
  // The output length is the number of bytes written, stored together with the output's start.
  a.op(Op::Sub, R(1), R(4));
  a.op(Op::Mov, Abs(kResultLength), R(1));
  a.op(Op::Mov, Abs(kResultStart), R(4));
  a.bind(end);
  a.op(Op::Ret);
  return a;
}

}  // namespace

Assembler assemble(Kind kind) {
  switch (kind) {
    case Kind::E8: return e8(false);
    case Kind::E8E9: return e8(true);
    case Kind::Itanium: return itanium();
    case Kind::Delta: return delta();
    case Kind::Rgb: return rgb();
    case Kind::Audio: return audio();
    case Kind::Upcase: return upcase();
    case Kind::X64: return x64();
  }
  // A kind not listed gets an empty Assembler.
  return Assembler();
}

}  // namespace filterprog
