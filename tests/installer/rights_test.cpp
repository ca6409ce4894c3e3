/*
 * Tests two parts of the installer's rights handling. One is how parseCommandLine takes an
 * elevated-install switch and its quoted destination off the front of the switch tail. The other
 * is when restartPlanned asks for a restart with administrator rights. The parse cases share the
 * global installerState, so each case starts from a zeroed copy.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer/installer_state.h"
#include "installer/main_flow.h"
#include "installer/rights.h"

namespace {
// The switch of a run started with administrator rights comes off the tail before the silent
// switch is looked for; anywhere else, or malformed, it is an ordinary part of the tail.
TEST(ElevatedSwitch, TakenOnlyAtTheFrontOfTheTail) {
  // Example: in the third row the tail begins right after the closing quote, so it is "/S" with no
  // space, yet the silent switch is still found there and silentMode is 1. An unclosed quote, an
  // empty path or a longer switch name leave elevatedRun false and keep the whole text as the
  // tail.
  struct Case {
    const char* commandLine;
    bool elevated;
    const char* destination;
    const char* tail;
    int silentMode;
  } cases[] = {
      {"\"C:\\setup.exe\" /elevated-install \"C:\\Program Files\\App\" /s tail", true, "C:\\Program Files\\App",
       " /s tail", 1},
      {"\"C:\\setup.exe\" /elevated-install \"C:\\App\"", true, "C:\\App", "", 0},
      {"setup.exe /elevated-install \"C:\\App\"/S", true, "C:\\App", "/S", 1},
      {"setup.exe /s /elevated-install \"C:\\App\"", false, "", " /s /elevated-install \"C:\\App\"", 1},
      {"setup.exe /elevated-install \"C:\\App", false, "", " /elevated-install \"C:\\App", 0},
      {"setup.exe /elevated-install \"\" /s", false, "", " /elevated-install \"\" /s", 1},
      {"setup.exe /elevated-installer \"C:\\App\"", false, "", " /elevated-installer \"C:\\App\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // parseCommandLine writes into the global installerState, so a flag left by the previous row
    // would decide the next row's result without this reset.
    memset(&installerState, 0, sizeof installerState);
    parseCommandLine(c.commandLine);
    EXPECT_EQ(installerState.elevatedRun, c.elevated);
    EXPECT_STREQ(installerState.elevatedDestination, c.destination);
    EXPECT_STREQ(installerState.switchTail, c.tail);
    EXPECT_EQ(installerState.silentMode, c.silentMode);
  }
}

TEST(ElevatedRestart, OnlyForDeniedAccessWhereAllowedAndNeverTwice) {
  // All twelve combinations are checked. Only Denied access, on a run that is not already
  // elevated, with elevation allowed, plans a restart, so a run that was already restarted
  // elevated is not restarted again.
  for (WriteAccess access : {WriteAccess::Allowed, WriteAccess::Denied, WriteAccess::Unknown})
    for (bool elevatedRun : {false, true})
      for (bool mayElevate : {false, true})
        EXPECT_EQ(restartPlanned(access, elevatedRun, mayElevate),
                  access == WriteAccess::Denied && !elevatedRun && mayElevate)
            << int(access) << elevatedRun << mayElevate;
}
}  // namespace
