/*
 * Checks takeDeploymentSwitches, which scans an argument tail for /quiet and /log= given with
 * either '/' or '-' and in either case. It edits the tail in place. "/quiet" is only flagged and
 * stays in the tail, while a valid "/log=" is cut out and its path stored without quotes. A switch
 * counts only as a whole argument ended by a blank or by the end of the line. Empty or unclosed
 * values are ignored, and of two valid /log= switches the last one wins.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer/deployment_switches.h"

namespace {
TEST(DeploymentSwitches, FoundAsDeploymentToolsWriteThemAndTheLogLeavesTheTail) {
  struct Case {
    const char* tail;
    bool quiet;
    const char* log;
    const char* tailAfter;
  } cases[] = {
      {" /quiet /log=C:\\logs\\run.log tail", true, "C:\\logs\\run.log", " /quiet tail"},
      {" /QUIET /LOG=run.log", true, "run.log", " /QUIET"},
      {" -quiet", true, "", " -quiet"},
      {" /log=\"C:\\my logs\\run.log\" /s", false, "C:\\my logs\\run.log", " /s"},
      {" \"/log=C:\\my logs\\run.log\" /quiet", true, "C:\\my logs\\run.log", " /quiet"},
      {"/log=C:/logs/a.log", false, "C:/logs/a.log", ""},
      {" /log=\"a.log\"x", false, "", " /log=\"a.log\"x"},  // not ended by a blank: not the switch
      {" /quietly /logfile=x", false, "", " /quietly /logfile=x"},
      {" a-quiet \"/quiet\"", false, "", " a-quiet \"/quiet\""},
      {" \"x /log=a.log\"", false, "", " \"x /log=a.log\""},  // inside another argument
      {" /log= /log=\"\" /log=\"open", false, "", " /log= /log=\"\" /log=\"open"},
      {" /log=first.log /log=second.log", false, "second.log", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // The function rewrites the tail, so each case is copied into a writable buffer first.
    char tail[256];
    strcpy(tail, c.tail);
    DeploymentSwitches found;
    takeDeploymentSwitches(tail, found);
    EXPECT_EQ(found.quiet, c.quiet);
    EXPECT_STREQ(found.logPath, c.log);
    EXPECT_STREQ(tail, c.tailAfter);
  }
}
}  // namespace
