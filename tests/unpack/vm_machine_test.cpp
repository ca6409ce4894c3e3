/*
 * Tests the filter virtual machine from both ends: preparing a program from its packed code (check
 * byte, static data, a 32 KiB parse limit, jump targets) and running it (arithmetic results and
 * flags, operand addressing, jumps, stack use and the command budget). Most tests build code with
 * the Assembler and run it in a VmRig, then read its registers and memory; a few build the bits by
 * hand with CodeWriter and sealCode to reach encodings the Assembler does not emit. VmRig::run
 * reports whether execution finished, and `prepared` and `program` show what preparation produced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "unpack/filter_machine.h"
#include "vm_assembler.h"
#include "vm_test_util.h"

using namespace vmasm;

namespace {

// Address where the ALU test stores the flags word, read back with rig.word.
constexpr uint32_t kFlagsAt = 0x100;
constexpr uint32_t C = kVmFlagCarry, Z = kVmFlagZero, S = kVmFlagSign;

TEST(VmPrepare, HandBuiltProgramRuns) {
  // MOV R0,#5 ; RET  =  0 | 0000 0 | 1000 | 00 00 0101 | 101110, check byte first.
  std::vector<uint8_t> code = {0x6D, 0x02, 0x01, 0x6E};
  // The hand-built bytes are run first, so the result depends only on the decoder and not on the
  // Assembler.
  VmRig rig;
  EXPECT_TRUE(rig.run(code));
  EXPECT_TRUE(rig.prepared);
  EXPECT_EQ(rig.r[0], 5u);
  EXPECT_EQ(rig.program.commands.size(), 3u);  // MOV, RET and the closing RET

  // The Assembler must emit exactly the hand-built bytes, which ties its encoding to the one the
  // decoder just accepted.
  Assembler a;
  a.op(Op::Mov, R(0), Imm(5));
  a.op(Op::Ret);
  EXPECT_EQ(a.finish(), code);
}

TEST(VmPrepare, FirstByteNotXorOfOthersGivesBareReturn) {
  Assembler a;
  a.op(Op::Mov, Abs(0x10), Imm(0x12345678));
  std::vector<uint8_t> code = a.finish();
  // Flipping one bit of the first byte breaks the check, so preparation fails. The run still
  // succeeds because the program becomes a single return, and the MOV to 0x10 never happens.
  code[0] ^= 1;
  VmRig rig;
  EXPECT_TRUE(rig.run(code));
  EXPECT_FALSE(rig.prepared);
  EXPECT_EQ(rig.program.commands.size(), 1u);
  EXPECT_EQ(rig.word(0x10), 0u);

  // Null code of length zero fails the same way and also leaves one command, so a failed program
  // can always be run.
  VmProgram empty;
  EXPECT_FALSE(prepareVmProgram(nullptr, 0, empty));
  EXPECT_EQ(empty.commands.size(), 1u);
}

TEST(VmPrepare, StaticDataIsKeptAndCodeEndsAtItsLength) {
  Assembler a;
  a.setStaticData({1, 2, 3, 0xFF});
  a.op(Op::Inc, R(0));
  VmRig rig;
  EXPECT_TRUE(rig.run(a));
  ASSERT_EQ(rig.program.staticData.size(), 4u);
  EXPECT_EQ(rig.program.staticData[3], 0xFF);
  EXPECT_EQ(rig.r[0], 1u);

  // Static data longer than the code: only the bytes that are there.
  CodeWriter w;
  w.bits(0, 8);
  w.bits(1, 1);
  w.number(200);
  w.bits(0xAB, 8);
  std::vector<uint8_t> code = w.bytes();
  sealCode(code);
  VmRig rig2;
  EXPECT_TRUE(rig2.run(code));
  // Only the byte present, plus at most one byte of padding, can be kept.
  EXPECT_LE(rig2.program.staticData.size(), 2u);
  EXPECT_EQ(rig2.program.staticData[0], 0xAB);
}

TEST(VmPrepare, ParsingStopsAfterTheFirst32KiB) {
  // 0x9000 bytes of INC R0 commands (9 bits each): only those starting in the first 0x8000
  // bytes are read.
  Assembler a;
  for (int i = 0; i < 0x9000 * 8 / 9; i++) a.op(Op::Inc, R(0));
  std::vector<uint8_t> code = a.finish();
  ASSERT_GT(code.size(), 0x8000u);
  VmRig rig;
  EXPECT_TRUE(rig.run(code));
  // 0x8000 bytes are 262144 bits. Minus the 9 bits of check byte and static-data flag that leaves
  // 262135, and 262135 / 9 gives 29126 whole INC commands.
  EXPECT_EQ(rig.r[0], (0x8000u * 8 - 9) / 9);  // a command cut at the end reads zero bits
}

// One ALU check: R0 = x and R1 = y, with the carry flag set first when carryIn is true. The
// expected R0 and flags word are compared after the operation.
struct AluCase {
  const char* name;
  Op op;
  bool byteMode;
  uint32_t x, y;
  bool carryIn;
  uint32_t result, flags;
};

// Worked cases: cmp_below computes 3 - 5, which borrows (C) and goes negative (S) while R0 keeps
// 3. adc_equal_with_carry_in gives 0xFFFFFFFF + 0xFFFFFFFF + 1 = 0x1FFFFFFFF, leaving 0xFFFFFFFF
// with C. mul_low_bits gives 0x10000 * 0x10001 = 0x100010000, keeping the low 32 bits, and the
// incoming carry survives. b_div_by_zero divides by zero because 0x100 has a zero low byte.
const AluCase kAluCases[] = {
    {"cmp_equal", Op::Cmp, false, 5, 5, false, 5, Z},
    {"cmp_below", Op::Cmp, false, 3, 5, false, 3, C | S},
    {"cmp_above", Op::Cmp, false, 5, 3, false, 5, 0},
    {"cmp_no_carry_into_sign", Op::Cmp, false, 0x80000000, 1, false, 0x80000000, 0},
    {"sub_borrow", Op::Sub, false, 3, 5, false, 0xFFFFFFFE, C | S},
    {"sub_to_zero_clears_carry", Op::Sub, false, 7, 7, true, 0, Z},
    {"add_wrap_to_zero_is_only_zero", Op::Add, false, 0xFFFFFFFF, 1, false, 0, Z},
    {"add_carry", Op::Add, false, 0xFFFFFFFF, 2, false, 1, C},
    {"add_sign", Op::Add, false, 0x7FFFFFFF, 1, false, 0x80000000, S},
    {"adc_carry_in", Op::Adc, false, 1, 1, true, 3, 0},
    {"adc_wraps_to_zero", Op::Adc, false, 0xFFFFFFFF, 0, true, 0, Z},
    {"adc_equal_with_carry_in", Op::Adc, false, 0xFFFFFFFF, 0xFFFFFFFF, true, 0xFFFFFFFF, C | S},
    {"adc_no_carry_in", Op::Adc, false, 0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFE, C | S},
    {"sbb_borrow_in", Op::Sbb, false, 5, 5, true, 0xFFFFFFFF, C | S},
    {"sbb_plain", Op::Sbb, false, 5, 0, true, 4, 0},
    {"sbb_equal_with_carry_in", Op::Sbb, false, 5, 0xFFFFFFFF, true, 5, C},
    {"sbb_zero", Op::Sbb, false, 0, 0xFFFFFFFF, true, 0, Z},
    {"inc_wraps", Op::Inc, false, 0xFFFFFFFF, 0, true, 0, Z},
    {"inc_clears_carry", Op::Inc, false, 0x7FFFFFFF, 0, true, 0x80000000, S},
    {"dec", Op::Dec, false, 0, 0, false, 0xFFFFFFFF, S},
    {"neg_zero", Op::Neg, false, 0, 0, true, 0, Z},
    {"neg_one", Op::Neg, false, 1, 0, false, 0xFFFFFFFF, C | S},
    {"neg_sets_carry_only", Op::Neg, false, 0xFFFFFFFF, 0, false, 1, C},
    {"not_keeps_flags", Op::Not, false, 0, 0, true, 0xFFFFFFFF, C},
    {"xor_zero", Op::Xor, false, 5, 5, true, 0, Z},
    {"and", Op::And, false, 0xF0F0F0F0, 0x8000000F, false, 0x80000000, S},
    {"or", Op::Or, false, 1, 2, false, 3, 0},
    {"test_keeps_operand", Op::Test, false, 6, 1, false, 6, Z},
    {"shl_carry", Op::Shl, false, 0x80000001, 1, false, 2, C},
    {"shl_to_sign", Op::Shl, false, 1, 31, false, 0x80000000, S},
    {"shl_count_mod_32", Op::Shl, false, 3, 33, false, 6, 0},
    {"shl_zero_with_carry", Op::Shl, false, 0x80000000, 1, false, 0, Z | C},
    {"shr_carry", Op::Shr, false, 3, 1, false, 1, C},
    {"shr_to_zero_with_carry", Op::Shr, false, 1, 1, false, 0, Z | C},
    {"shr_logical", Op::Shr, false, 0x80000000, 31, false, 1, 0},
    {"sar_arithmetic", Op::Sar, false, 0x80000000, 4, false, 0xF8000000, S},
    {"sar_carry", Op::Sar, false, 0xFFFFFFFF, 1, false, 0xFFFFFFFF, C | S},
    {"mul_low_bits", Op::Mul, false, 0x10000, 0x10001, true, 0x10000, C},
    {"div", Op::Div, false, 100, 7, false, 14, 0},
    {"div_by_zero_leaves_operand", Op::Div, false, 100, 0, true, 100, C},
    {"mov", Op::Mov, false, 1, 0xCAFEBABE, true, 0xCAFEBABE, C},
    // Byte forms: operands read as their low bytes, the operation and its flags on those values,
    // the low byte of the result written back (a register keeps its upper 24 bits).
    {"b_mov", Op::Mov, true, 0x11223344, 0xAABBCCDD, false, 0x112233DD, 0},
    {"b_add_no_carry_out_of_the_byte", Op::Add, true, 0x123456F0, 0x20, false, 0x12345610, 0},
    {"b_add_wraps_byte_not_zero", Op::Add, true, 0x12345680, 0x80, false, 0x12345600, 0},
    {"b_cmp_borrow", Op::Cmp, true, 0x100, 1, false, 0x100, C | S},
    {"b_cmp_equal_low_bytes", Op::Cmp, true, 0x1234, 0x5634, false, 0x1234, Z},
    {"b_sub_high_bit_of_byte", Op::Sub, true, 0xFF80, 0, false, 0xFF80, 0},
    {"b_adc", Op::Adc, true, 0xFF, 0, true, 0, 0},
    {"b_sbb", Op::Sbb, true, 0x1200, 0, true, 0x12FF, C | S},
    {"b_inc", Op::Inc, true, 0x77FF, 0, false, 0x7700, 0},
    {"b_dec", Op::Dec, true, 0x7700, 0, false, 0x77FF, S},
    {"b_neg", Op::Neg, true, 0xAB01, 0, false, 0xABFF, C | S},
    {"b_not", Op::Not, true, 0xAB0F, 0, false, 0xABF0, 0},
    {"b_xor", Op::Xor, true, 0x5555, 0x0155, false, 0x5500, Z},
    {"b_and", Op::And, true, 0x1FF, 0x80, false, 0x180, 0},
    {"b_or", Op::Or, true, 0x100, 0x01, false, 0x101, 0},
    {"b_test", Op::Test, true, 0x100, 0x100, false, 0x100, Z},
    {"b_shl", Op::Shl, true, 0x1C1, 2, false, 0x104, 0},
    {"b_shl_carry_from_bit_31", Op::Shl, true, 0x101, 32, false, 0x101, C},
    {"b_shr", Op::Shr, true, 0x181, 1, false, 0x140, C},
    {"b_sar_of_a_byte_value", Op::Sar, true, 0x281, 1, false, 0x240, C},
    {"b_mul", Op::Mul, true, 0x310, 0x10, false, 0x300, 0},
    {"b_div", Op::Div, true, 0x1FF, 0x10, false, 0x10F, 0},
    {"b_div_by_zero", Op::Div, true, 0x1FF, 0x100, false, 0x1FF, 0},
};

class VmAlu : public ::testing::TestWithParam<AluCase> {};

// PUSH of an immediate followed by POPF makes carryIn the only flag set. PUSHF followed by POP
// stores the flags word left by the operation at kFlagsAt.
TEST_P(VmAlu, ResultAndFlags) {
  const AluCase& t = GetParam();
  VmRig rig;
  rig.r[0] = t.x;
  rig.r[1] = t.y;
  Assembler a;
  a.op(Op::Push, Imm(t.carryIn ? C : 0));
  a.op(Op::Popf);
  a.op(t.op, R(0), R(1), t.byteMode);
  a.op(Op::Pushf);
  a.op(Op::Pop, Abs(kFlagsAt));
  ASSERT_TRUE(rig.run(a));
  EXPECT_EQ(rig.r[0], t.result);
  EXPECT_EQ(rig.word(kFlagsAt), t.flags);
}

// Each case name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, VmAlu, ::testing::ValuesIn(kAluCases),
                         [](const ::testing::TestParamInfo<AluCase>& p) { return p.param.name; });

TEST(VmOperands, MemoryImmediateAndByteAccess) {
  VmRig rig;
  // R1 plus 0x10 is 0x80000, and masking takes that to 0, so the first MOV lands at address 0.
  rig.r[1] = 0x40000 + 0x3FFF0;  // masked to 0x3FFF0
  rig.memory[0x200] = 0x80;
  Assembler a;
  a.op(Op::Mov, Mem(1, 0x10), Imm(0xA1B2C3D4));  // 32 bits at 0x40000 & mask = 0
  // The four bytes at 0x3FFFF run past the end of the addressable area: 0x04 lands at 0x3FFFF and
  // 0x01 at 0x40002.
  a.op(Op::Mov, Mem(1, 0xF), Imm(0x01020304));   // at 0x3FFFF: into the 4 spare bytes
  a.op(Op::Movzx, R(2), Abs(0x200));
  a.op(Op::Movsx, R(3), Abs(0x200));
  a.op(Op::Mov, R(4), Imm(0x12345678));
  a.op(Op::Movzx, R(5), R(4));
  a.opb(Op::Mov, Abs(0x300), R(4));  // one byte written
  // R4 takes the word at 0x200, which reads back as 0x80. The byte XCHG then swaps 0x78 at 0x300
  // with R6's low byte, which is 0 here.
  a.op(Op::Xchg, R(4), Abs(0x200));
  a.opb(Op::Xchg, R(6), Abs(0x300));
  a.op(Op::Inc, Imm(5));  // writing to an immediate changes nothing
  ASSERT_TRUE(rig.run(a));
  EXPECT_EQ(rig.word(0), 0xA1B2C3D4u);
  EXPECT_EQ(rig.memory[0x3FFFF], 0x04);
  EXPECT_EQ(rig.memory[0x40002], 0x01);
  EXPECT_EQ(rig.r[2], 0x80u);
  EXPECT_EQ(rig.r[3], 0xFFFFFF80u);
  EXPECT_EQ(rig.r[5], 0x78u);
  EXPECT_EQ(rig.r[4], 0x80u);
  EXPECT_EQ(rig.word(0x200), 0x12345678u);
  EXPECT_EQ(rig.r[6], 0x78u);
  EXPECT_EQ(rig.word(0x300), 0u);
}

struct JumpCase {
  Op op;
  uint32_t flags;
  bool taken;
};

// Each case sets the flags with POPF before the jump. A taken jump skips the MOV, so R0 stays 0.
// Js with only C set, and Jbe with only S set, show that each condition looks only at its own
// flags.
TEST(VmJumps, ConditionsFollowFlags) {
  const JumpCase cases[] = {
      {Op::Jz, Z, true},       {Op::Jz, 0, false},      {Op::Jnz, 0, true},      {Op::Jnz, Z, false},
      {Op::Js, S, true},       {Op::Js, C, false},      {Op::Jns, C, true},      {Op::Jns, S, false},
      {Op::Jb, C, true},       {Op::Jb, Z, false},      {Op::Jbe, Z, true},      {Op::Jbe, C, true},
      {Op::Jbe, S, false},     {Op::Ja, 0, true},       {Op::Ja, C, false},      {Op::Ja, Z, false},
      {Op::Jae, Z | S, true},  {Op::Jae, C, false},     {Op::Jmp, 0, true},
  };
  for (const JumpCase& t : cases) {
    VmRig rig;
    Assembler a;
    int skip = a.newLabel();
    a.op(Op::Push, Imm(t.flags));
    a.op(Op::Popf);
    a.jump(t.op, skip);
    a.op(Op::Mov, R(0), Imm(1));
    a.bind(skip);
    a.op(Op::Ret);
    ASSERT_TRUE(rig.run(a));
    EXPECT_EQ(rig.r[0], t.taken ? 0u : 1u) << int(t.op) << " flags " << t.flags;
  }
}

// Code with `index` no-operation commands and then JMP with the raw jump value `v`.
std::vector<uint8_t> jumpAt(uint32_t index, uint32_t v) {
  // A check-byte slot, then a clear static-data bit, before the commands.
  CodeWriter w;
  w.bits(0, 8);
  w.bits(0, 1);
  for (uint32_t i = 0; i < index; i++) w.bits(39 + 24, 6);  // NOP
  w.bits(8 + 24, 6);                                         // JMP
  w.bits(0, 2);                                              // immediate
  w.number(v);
  w.bits(6, 4);  // INC R0 behind the jump
  w.bits(0, 1);
  w.bits(8, 4);
  std::vector<uint8_t> code = w.bytes();
  sealCode(code);
  return code;
}

TEST(VmJumps, EncodedTargets) {
  struct Case {
    uint32_t index, v, target;
  } cases[] = {
      {10, 3, 13},      // 0..7: forward
      {10, 12, 6},      // 8..15: v - 16 back
      {10, 20, 22},     // 16..135: v - 8 forward
      {200, 136, 72},   // 136..255: v - 264, 136 is 128 back
      {200, 255, 191},  //
      {10, 300, 44},    // 256 and up: absolute v - 256
  };
  // Targets are worked from the jump's own index: {10, 12} gives 10 + (12 - 16) = 6. {10, 20}
  // gives 10 + 12 = 22. {200, 136} gives 200 - 128 = 72. {10, 300} gives the absolute 300 - 256 =
  // 44.
  for (const Case& t : cases) {
    VmProgram p;
    std::vector<uint8_t> code = jumpAt(t.index, t.v);
    ASSERT_TRUE(prepareVmProgram(code.data(), uint32_t(code.size()), p));
    ASSERT_GT(p.commands.size(), t.index);
    EXPECT_EQ(p.commands[t.index].opcode, VmJmp);
    EXPECT_EQ(p.commands[t.index].a.value, t.target) << "v=" << t.v;
  }
}

// At command 5, 250 gives 250 - 264 = -14 and so index -9. 0xFFFF gives absolute 65279, far past
// the few commands present.
TEST(VmJumps, TargetsOutsideTheProgramEndIt) {
  // 136 at command 5 would be command -123; a target past the end likewise ends the run.
  for (uint32_t v : {136u, 250u, 0xFFFFu}) {
    VmRig rig;
    EXPECT_TRUE(rig.run(jumpAt(5, v))) << v;
    EXPECT_EQ(rig.r[0], 0u) << v;  // the INC behind the jump never ran
  }
  // Jump to a register value, and to a value beyond the list.
  VmRig rig;
  // R1 = 3 lands on the third INC, so only one runs. The jump to 1000 then ends the run before the
  // last INC.
  rig.r[1] = 3;
  Assembler a;
  a.op(Op::Jmp, R(1));
  a.op(Op::Inc, R(0));
  a.op(Op::Inc, R(0));
  a.op(Op::Inc, R(0));  // command 3
  a.op(Op::Mov, R(1), Imm(1000));
  a.op(Op::Jmp, R(1));
  a.op(Op::Inc, R(0));
  EXPECT_TRUE(rig.run(a));
  EXPECT_EQ(rig.r[0], 1u);
}

// CALL at command 2 pushes return index 3, which the subroutine reads through Mem(7) as the stack
// top. After the RET back, the stack is empty again, so the next RET ends the program with R7 back
// at 0x40000.
TEST(VmStack, PushPopCallAndReturn) {
  VmRig rig;
  Assembler a;
  int sub = a.newLabel();
  a.op(Op::Push, Imm(0x11223344));
  a.op(Op::Pop, R(2));
  a.jump(Op::Call, sub);
  a.op(Op::Mov, R(1), Imm(2));
  a.op(Op::Ret);  // empty stack: the end
  a.bind(sub);
  a.op(Op::Mov, R(3), Mem(7));  // the return index
  a.op(Op::Mov, R(0), Imm(1));
  a.op(Op::Ret);
  ASSERT_TRUE(rig.run(a));
  EXPECT_EQ(rig.r[2], 0x11223344u);
  EXPECT_EQ(rig.word(0x3FFFC), 3u);
  EXPECT_EQ(rig.r[3], 3u);
  EXPECT_EQ(rig.r[0], 1u);
  EXPECT_EQ(rig.r[1], 2u);
  EXPECT_EQ(rig.r[7], 0x40000u);
}

TEST(VmStack, PushaAndPopaOrder) {
  VmRig rig;
  for (int i = 0; i < 7; i++) rig.r[i] = 0x100 + uint32_t(i);
  Assembler a;
  a.op(Op::Pusha);
  a.op(Op::Mov, R(6), R(7));  // keep where the block is
  for (int i = 0; i < 6; i++) a.op(Op::Mov, R(i), Imm(0));
  // Mem(7, 4) is the slot just above R7's, which PUSHA filled from R6, so POPA loads 0x777 into
  // R6.
  a.op(Op::Mov, Mem(7, 4), Imm(0x777));  // becomes R6
  a.op(Op::Popa);
  ASSERT_TRUE(rig.run(a));
  // R0 highest: R0 at 0x3FFFC down to R7 (0x40000) at 0x3FFE0.
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(rig.word(0x40000 - 4 * (i + 1)), 0x100 + i) << i;
    EXPECT_EQ(rig.r[i], 0x100 + i) << i;
  }
  EXPECT_EQ(rig.word(0x3FFE0), 0x40000u);
  EXPECT_EQ(rig.r[6], 0x777u);
  EXPECT_EQ(rig.r[7], 0x40000u);

  // POPA takes R7 from the lowest slot, whatever it holds.
  VmRig rig2;
  // Overwriting the lowest slot makes POPA load 0x1234 into R7. The other registers still come
  // back from their own slots.
  Assembler b;
  b.op(Op::Pusha);
  b.op(Op::Mov, Mem(7), Imm(0x1234));
  b.op(Op::Popa);
  b.exit();
  ASSERT_TRUE(rig2.run(b));
  EXPECT_EQ(rig2.r[7], 0x1234u);
  EXPECT_EQ(rig2.r[3], 0x3C000u);
}

TEST(VmStack, AddressesWrapInsideMemory) {
  VmRig rig;
  // Addresses are masked but R7 is not: 2 - 4 stores at 0x3FFFE, and R7 keeps the full 0xFFFFFFFE.
  // PUSHF then lowers it to 0xFFFFFFFA.
  rig.r[7] = 2;  // pushing goes below 0: wraps to the top of memory
  Assembler a;
  a.op(Op::Push, Imm(0xAABBCCDD));
  a.op(Op::Pushf);
  ASSERT_TRUE(rig.run(a));
  EXPECT_EQ(rig.word(0x3FFFE), 0xAABBCCDDu);
  EXPECT_EQ(rig.r[7], 0xFFFFFFFAu);
}

// Each round is INC plus JMP, two commands, so R0 reaches about half of kFilterCommandBudget
// before the run fails.
TEST(VmBudget, EndlessLoopFailsAndDisablesForGood) {
  VmRig rig;
  Assembler a;
  int loop = a.newLabel();
  a.bind(loop);
  a.op(Op::Inc, R(0));
  a.jump(Op::Jmp, loop);
  EXPECT_FALSE(rig.run(a));
  EXPECT_GE(rig.r[0], kFilterCommandBudget / 2 - 1);
  EXPECT_LE(rig.r[0], kFilterCommandBudget / 2 + 1);

  // Once disabled, executing reports success without running any command, so R0 stays 0.
  disableVmProgram(rig.program);
  rig.r[0] = 0;
  EXPECT_TRUE(executeVmProgram(rig.program, rig.memory.data(), rig.r));
  EXPECT_EQ(rig.r[0], 0u);
}

TEST(VmBudget, LongFiniteLoopsWithinTheBudgetFinish) {
  // DEC + JNZ per round: 24,000,000 commands pass, 26,000,000 do not.
  for (uint32_t rounds : {12000000u, 13000000u}) {
    VmRig rig;
    rig.r[0] = rounds;
    Assembler a;
    int loop = a.newLabel();
    a.bind(loop);
    a.op(Op::Dec, R(0));
    a.jump(Op::Jnz, loop);
    // Only the 12,000,000-round run may succeed, which places the budget between 24 and 26 million
    // commands.
    EXPECT_EQ(rig.run(a), rounds == 12000000u) << rounds;
  }
}

}  // namespace
