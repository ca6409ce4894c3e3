#include <gtest/gtest.h>

#include "installer/errors.h"
#include "platform/crc32.h"

TEST(Crc32, KnownAnswer) { EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u); }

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
    resetErrors();
    for (int code : c.codes) mergeExitCode(code);
    EXPECT_EQ(errorState.resultCode, c.expected) << c.name;
  }
}
