/*
 * Checks parseCommandLine against the global installerState. After the program name, which may be
 * quoted, it copies the rest of the line into switchTail. It sets silentMode and silentSwitch only
 * for a lone /s or -s in either case. That switch must follow a blank or the bare program name and
 * must be the whole word, so "/sx", "a-s" and a quoted "-s" do not count. An unclosed quote takes
 * the whole line as the name and leaves the tail empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer/installer_state.h"
#include "installer/main_flow.h"

namespace {
struct CommandLineCase {
  const char* name;
  const char* commandLine;
  int silentMode;
  const char* tail;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SetsSilentModeAndTail) {
  const CommandLineCase& c = GetParam();
  // installerState is a global; it is zeroed before each parameter so that no earlier case's
  // silentMode or tail leaks in.
  memset(&installerState, 0, sizeof installerState);
  parseCommandLine(c.commandLine);
  EXPECT_EQ(installerState.silentMode, c.silentMode);
  EXPECT_EQ(installerState.silentSwitch, c.silentMode == 1);
  EXPECT_STREQ(installerState.switchTail, c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, CommandLine,
    testing::Values(CommandLineCase{"BlankSlashS", "setup.exe /s", 1, " /s"},
                    CommandLineCase{"BlankMinusUpperS", "setup.exe -S", 1, " -S"},
                    CommandLineCase{"DirectSlashS", "setup.exe/s", 1, "/s"},
                    CommandLineCase{"SlashSx", "setup.exe /sx", 0, " /sx"},
                    CommandLineCase{"MinusNotAfterBlank", "setup.exe a-s", 0, " a-s"},
                    CommandLineCase{"MinusSInQuotes", "setup.exe \"-s\"", 0, " \"-s\""},
                    CommandLineCase{"QuotedNameThenMinusS", "\"setup.exe\"-s", 0, ""},
                    CommandLineCase{"OnlyBlanks", "setup.exe    ", 0, ""},
                    CommandLineCase{"SecondWordKept", "setup.exe /s word", 1, " /s word"},
                    CommandLineCase{"UnclosedQuote", "\"setup.exe /s", 0, ""},
                    CommandLineCase{"QuotedNameWithTail", "\"my setup.exe\" /S", 1, " /S"}),
    [](const testing::TestParamInfo<CommandLineCase>& p) { return std::string(p.param.name); });

TEST(CommandLine, LongTailIsCut) {
  memset(&installerState, 0, sizeof installerState);
  std::string line = "setup.exe " + std::string(3000, 'x');
  parseCommandLine(line.c_str());
  // A 3000-character tail is cut to the buffer's capacity, one element less than its size to leave
  // room for the terminator.
  EXPECT_EQ(strlen(installerState.switchTail), sizeof installerState.switchTail - 1);
}
}  // namespace
