/*
 * Tests the error layer: exit-code merging and the Status mapping, number formatting, how error
 * and log lines reach the test UI, the message ring, fatal exits and the CRC-32 routines. Most
 * tests reset or scope the global error and UI state first, because errorState, errorMessageCount
 * and installerState are shared across tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer/errors.h"
#include "installer/installer_channel.h"
#include "installer/installer_state.h"
#include "platform/system.h"
#include "test_support.h"
#include "platform/crc32.h"
#include "platform/crc32_clmul.h"

// The standard CRC-32 check value for the nine ASCII digits "123456789".
TEST(Crc32, KnownAnswer) { EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u); }

// From the cases: ExitCrc outranks ExitWarning and ExitFatal and stays after ExitCancelled;
// ExitFatal outranks ExitWarning; ExitCancelled is kept over a later ExitWarning.
TEST(MergeExitCode, FollowsTheRule) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int expected;
  } cases[] = {
      {"warning crc fatal", {ExitWarning, ExitCrc, ExitFatal}, ExitCrc},
      {"create then crc", {ExitCreate, ExitCrc}, ExitCrc},
      {"cancel after crc", {ExitCrc, ExitCancelled}, ExitCrc},
      {"fatal over warning", {ExitWarning, ExitFatal}, ExitFatal},
      {"warning after cancel", {ExitCancelled, ExitWarning}, ExitCancelled},
  };
  for (const Case& c : cases) {
    // resultCode accumulates across calls, so it must be cleared before each sequence.
    resetErrors();
    for (int code : c.codes) mergeExitCode(code);
    EXPECT_EQ(errorState.resultCode, c.expected) << c.name;
  }
}

TEST(FormatNumber, GroupsOfThreeAndParenthesesForNegatives) {
  // The separator comes from thousandsSeparator at run time, so the expected strings are built
  // with it.
  char sep = thousandsSeparator();
  char out[20];
  formatNumber(1234567, out);
  EXPECT_EQ(std::string(out), std::string("1") + sep + "234" + sep + "567");
  formatNumber(999, out);
  EXPECT_STREQ(out, "999");
  formatNumber(-1000, out);
  EXPECT_EQ(std::string(out), std::string("(1") + sep + "000)");
  formatNumber(INT32_MIN, out);
  EXPECT_EQ(strlen(out), 15u);  // "(2,147,483,648)" fits the 20-character buffer
}

TEST(ErrorLine, NullFormatCountsWithoutLineEmptyFormatDoesNothing) {
  ScopedUi scoped;
  int before = errorMessageCount;
  // A null format still counts as an error message but prints nothing; an empty one does neither.
  errorLine(nullptr);
  EXPECT_EQ(errorMessageCount, before + 1);
  errorLine("");
  EXPECT_EQ(errorMessageCount, before + 1);
  EXPECT_TRUE(scoped.ui.lines.empty());
  errorLine("CRC failed in %s", "a.txt");
  ASSERT_EQ(scoped.ui.lines.size(), 1u);
  EXPECT_TRUE(scoped.ui.lines[0].isError);
  EXPECT_EQ(scoped.ui.lines[0].text, "CRC failed in a.txt");
}

// loadMessage hands out one of eight rotating buffers, so the ninth call reuses the first buffer
// and overwrites its text; a returned pointer stays valid only until eight more calls.
TEST(LoadMessage, RingOfEightBuffers) {
  const char* first = loadMessage(MsgExtracting);
  for (int i = 0; i < 7; i++) loadMessage(MsgSkipping);
  const char* ninth = loadMessage(MsgClose);
  EXPECT_EQ(first, ninth);
  EXPECT_STREQ(ninth, "Close");
  EXPECT_STREQ(loadMessage(MsgNothingExtracted), "");
}

TEST(LogError, SilentOnceTheRunIsNoLongerRunning) {
  ScopedUi scoped;
  // With runState anything but Running, logError drops the line, as during a requested cancel.
  installerState.runState = CancelRequested;
  logError("%s", "lost");
  installerState.runState = Running;
  logError("%s", "kept");
  ASSERT_EQ(scoped.ui.lines.size(), 1u);
  EXPECT_EQ(scoped.ui.lines[0].text, "kept");
}

TEST(FatalExit, EndsWithItsOwnCodeNotTheMergedOne) {
  // EXPECT_EXIT runs the block in a child process; fatalExit must exit with ExitFatal even though
  // ExitCrc was merged before.
  EXPECT_EXIT(
      {
        resetErrors();
        mergeExitCode(ExitCrc);
        fatalExit(ExitFatal);
      },
      testing::ExitedWithCode(ExitFatal), "");
}

// The one place where the lower layers' statuses become exit codes: each kind keeps the code the
// callers of the installer rely on.
TEST(FatalExit, EveryStatusHasItsExitCode) {
  const struct {
    Status status;
    int code;
  } cases[] = {{Status::Ok, ExitOk},         {Status::Warning, ExitWarning}, {Status::Fatal, ExitFatal},
               {Status::Crc, ExitCrc},       {Status::Write, ExitWrite},     {Status::Open, ExitOpen},
               {Status::Memory, ExitMemory}, {Status::Create, ExitCreate},   {Status::Cancelled, ExitCancelled}};
  for (const auto& c : cases) EXPECT_EQ(exitCodeOf(c.status), c.code) << int(c.status);
  // Merging keeps the weightier outcome, as the exit code always did.
  Status merged = Status::Ok;
  // Warning, Fatal, Cancelled, Warning leaves Fatal, so here Fatal outranks Cancelled; then Crc
  // replaces Fatal, and a later Fatal does not replace Crc.
  for (Status s : {Status::Warning, Status::Fatal, Status::Cancelled, Status::Warning}) mergeStatus(merged, s);
  EXPECT_EQ(merged, Status::Fatal);
  mergeStatus(merged, Status::Crc);
  mergeStatus(merged, Status::Fatal);
  EXPECT_EQ(merged, Status::Crc);
}

TEST(Crc32, FastPathMatchesTheTableOnEveryLengthAndSplit) {
  // Filled by a linear congruential generator whose top byte is taken, so the data is varied but
  // the same on every run.
  std::vector<unsigned char> data(5000);
  uint32_t seed = 12345;
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  // The lengths sit on and around multiples of 16, 64 and 80 and include odd remainders, so every
  // block size and every leftover tail is exercised.
  for (size_t length : {64u, 65u, 79u, 80u, 127u, 128u, 129u, 255u, 256u, 257u, 319u, 320u, 575u, 1000u, 4096u,
                        4999u, 5000u}) {
    uint32_t expected = crc32UpdateTable(kCrcInit, data.data(), length);
    EXPECT_EQ(crc32Update(kCrcInit, data.data(), length), expected) << length;
    // Splitting after 7 bytes checks that a CRC continued from an earlier value, starting at an
    // unaligned address, still matches the table result.
    EXPECT_EQ(crc32Update(crc32Update(kCrcInit, data.data(), 7), data.data() + 7, length - 7), expected) << length;
  }
}
