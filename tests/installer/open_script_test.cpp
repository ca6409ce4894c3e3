// Reading the installer script from the module: a script that cannot be trusted stops the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "archive_builder.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "installer/main_flow.h"
#include "test_support.h"

namespace {

TEST(OpenScript, DamageBeforeTheFirstFileStopsTheRun) {
  installerState.runState = Running;
  TestEntry brokenHeader;
  brokenHeader.type = 0x7A;
  brokenHeader.name = "CMT";
  brokenHeader.packed = "Path=.\\dest\n";
  brokenHeader.brokenCheck = true;
  TestEntry brokenData = brokenHeader;
  brokenData.brokenCheck = false;
  brokenData.crc = 1;
  TestEntry brokenFirstFile;  // without a script it may be the script with its type byte hit
  brokenFirstFile.name = "CMT";
  brokenFirstFile.packed = "Path=.\\dest\n";
  brokenFirstFile.brokenCheck = true;
  TestEntry encrypted = brokenData;  // no password is known yet: no script, but nothing damaged
  encrypted.crc = -1;
  encrypted.flags = 0x0004;
  struct Case {
    const char* what;
    std::string module;
    int code;
    const char* script;  // the script read, when the run may go on
    const char* shown;
  } cases[] = {
      {"intact script", simpleArchive(commentBlock("Path=.\\dest\n") + fileEntry("a", "a")), ExitOk, "Path=.\\dest\n", ""},
      {"no script", simpleArchive(fileEntry("a", "a")), ExitOk, "", ""},
      {"encrypted script", simpleArchive(entryBlock(encrypted) + fileEntry("a", "a")), ExitOk, "", ""},
      {"script header", simpleArchive(entryBlock(brokenHeader) + fileEntry("a", "a")), ExitCrc, nullptr,
       "The archive comment header is corrupt"},
      {"script data", simpleArchive(entryBlock(brokenData) + fileEntry("a", "a")), ExitCrc, nullptr,
       "The archive comment is corrupt"},
      {"first file header", simpleArchive(entryBlock(brokenFirstFile)), ExitCrc, nullptr,
       "The archive comment header is corrupt"},
      {"intact script, damaged first file", simpleArchive(commentBlock("Path=.\\dest\n") + entryBlock(brokenFirstFile)),
       ExitOk, "Path=.\\dest\n", ""},
      {"main header", kArchiveMarker + mainHeaderBlock(0, true) + commentBlock("x") + endBlock(), ExitCrc, nullptr,
       "The archive header is corrupt"},
      {"cut main header", kArchiveMarker + mainHeaderBlock().substr(0, 9), ExitCrc, nullptr,
       "Unexpected end of archive"},
      {"no archive", "just a program", ExitFatal, nullptr, "The archive is either in unknown format or damaged"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedUi ui;
    std::string path = dir.file("setup.exe");
    writeWholeFile(path, "MZ-module-" + c.module);
    char* text = nullptr;
    int length = -1;
    EXPECT_EQ(openScript(path.c_str(), &text, &length), c.code);
    if (c.script) {
      EXPECT_EQ(std::string(text ? text : ""), c.script);
      EXPECT_EQ(length, int(std::string(c.script).size()));
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(length, 0);
      // The line names the module, so that a log shows which installer is damaged.
      EXPECT_NE(ui.ui.allText().find(path + ": " + c.shown), std::string::npos) << ui.ui.allText();
    }
    free(text);
  }
  ScopedUi ui;
  char* text = nullptr;
  int length = 0;
  EXPECT_EQ(openScript(dir.file("missing.exe").c_str(), &text, &length), ExitOpen);
  EXPECT_NE(ui.ui.allText().find("Cannot open " + dir.file("missing.exe")), std::string::npos);
}

}  // namespace
