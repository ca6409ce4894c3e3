/*
 * Tests the installer's script reader and interpreter. readScriptLine splits one name=value line
 * at a time and splitField breaks a value into comma-separated, possibly quoted fields. readBlock
 * collects the lines of a braced block, and runScript applies commands to the global
 * installerState and to a FakeStartView that records what the window was asked to show. runScript
 * takes a phase, and the TempMode test runs the same script in two phases to see what each one
 * does. resetState runs before and after the runScript tests so that no flag or allocated text
 * carries over between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_start_view.h"
#include "installer/installer_state.h"
#include "installer/script.h"
#include "installer/start_flow.h"
#include "platform/memory.h"
#include "platform/system.h"

namespace {
// The two texts are heap buffers that runScript allocates; they are freed before the memset,
// because zeroing first would lose the only pointers to them.
void resetState() {
  if (installerState.htmlText) freeMemory(installerState.htmlText);
  if (installerState.licenseText) freeMemory(installerState.licenseText);
  memset(&installerState, 0, sizeof installerState);
}

struct ReadLine {
  std::string name, value;
  bool hadEquals;
};

// Calls readScriptLine until it returns null, each call returning the position after the line it
// read. The two buffers are reused for every line, so each line's strings are copied into the
// vector before the next call overwrites them.
std::vector<ReadLine> readAll(const char* text) {
  std::vector<ReadLine> lines;
  static char line[kScriptLineBytes], value[kScriptLineBytes];
  bool eq = false;
  const char* pos = text;
  while ((pos = readScriptLine(pos, line, value, &eq)) != nullptr) lines.push_back({line, value, eq});
  return lines;
}

TEST(ReadScriptLine, LineEndsAndEqualsRules) {
  // Lines end at \r\n, a lone \r or \n. A line without '=' gives hadEquals false and an empty
  // value, and a leading '=' gives an empty name. Only the first '=' splits, so "f==g" gives the
  // value "=g".
  auto lines = readAll("a=1\r\nb=2\rc=3\nd\n=e\nf==g\n path=x");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].name, "a");
  EXPECT_EQ(lines[1].name, "b");
  EXPECT_EQ(lines[2].name, "c");
  EXPECT_EQ(lines[3].name, "d");
  EXPECT_FALSE(lines[3].hadEquals);
  EXPECT_EQ(lines[3].value, "");
  EXPECT_EQ(lines[4].name, "");
  EXPECT_EQ(lines[4].value, "e");
  EXPECT_EQ(lines[5].name, "f");
  EXPECT_EQ(lines[5].value, "=g");
  EXPECT_EQ(lines[6].name, " path");  // nothing is trimmed
}

TEST(ReadScriptLine, ExpandsEnvironmentInValuesOnly) {
  setEnvironment("KIVTEST_DIR", "expanded");
  // Only the value is expanded: %KIVTEST_DIR% in the name stays literal, and a variable that is
  // not set is left exactly as written.
  auto lines = readAll("%KIVTEST_DIR%=%KIVTEST_DIR%\\x %KIVTEST_UNSET%");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "%KIVTEST_DIR%");
  EXPECT_EQ(lines[0].value, "expanded\\x %KIVTEST_UNSET%");
}

TEST(ReadScriptLine, OverlongLineIsCut) {
  std::string text = "Title=" + std::string(10000, 'x') + "\nSilent=1";
  auto lines = readAll(text.c_str());
  ASSERT_EQ(lines.size(), 2u);
  // The 10000-character line is cut to fit the buffer and the rest of it up to the newline is
  // skipped, so the next read still starts at "Silent".
  EXPECT_EQ(lines[0].value.size(), size_t(kScriptLineBytes - 1 - 5));
  EXPECT_EQ(lines[1].name, "Silent");
}

// Blanks and tabs after a comma are dropped. A field opened by a quote runs to its closing quote
// and may hold commas, and a doubled quote gives one quote. A single quote inside an unquoted
// field is kept. In the last row the quoted path and the " -x" after it join into one field.
TEST(SplitField, QuotesAndCommas) {
  struct Case {
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,  \tb", {"a", "b"}},
      {"\"x,y\",z", {"x,y", "z"}},
      {"\"\",z", {"", "z"}},
      {"say \"\"hi\"\"", {"say \"hi\""}},
      {"a\"b", {"a\"b"}},
      {"P,\"C:\\Program Files\\app.exe\" -x,My App", {"P", "C:\\Program Files\\app.exe -x", "My App"}},
  };
  for (const Case& c : cases) {
    char field[kScriptLineBytes];
    const char* pos = c.value;
    std::vector<std::string> got;
    while ((pos = splitField(pos, field)) != nullptr) got.push_back(field);
    EXPECT_EQ(got, c.fields) << c.value;
  }
}

TEST(ReadBlock, SkipsBraceAndTrimsBlanks) {
  // The opening brace line is skipped, and trailing blanks are cut while leading ones are kept.
  // Each line ends in \r\n and the block stops at the closing brace. The returned buffer belongs
  // to the caller and is released with freeMemory.
  char* block = readBlock("{\nfirst line   \n  second\n}\nafter\n");
  EXPECT_STREQ(block, "first line\r\n  second\r\n");
  freeMemory(block);
  block = readBlock("only\n");
  EXPECT_STREQ(block, "only\r\n");
  freeMemory(block);
}

TEST(UnescapeText, NewlinesAndBackslashes) {
  char text[] = "one\\ntwo\\\\n\\x";
  unescapeText(text);
  EXPECT_STREQ(text, "one\ntwo\\n\\x");
}

TEST(RunScript, DialogPhaseCommands) {
  resetState();
  FakeStartView view;
  // "title" is matched regardless of case, and .\\App loses its leading .\\. The second Text is
  // joined to the first with <br>, and the lines of a braced block are both stored as text and run
  // as commands (Silent=1 inside it). A bare Overwrite sets overwriteAll. An unknown name, or a
  // name with a trailing blank, changes nothing.
  const char* script =
      "title=My Setup\n"
      "Path=.\\App\n"
      "Text=first\n"
      "Text\n{\nsecond\nSilent=1\n}\n"
      "Overwrite\n"
      "Bogus=1\n"
      "Path =ignored\n";
  runScript(&view, script, PhaseDialog);
  EXPECT_EQ(view.title, "My Setup");
  EXPECT_EQ(view.destination, "App");
  EXPECT_STREQ(installerState.defaultPath, "App");
  EXPECT_STREQ(installerState.htmlText, "first<br>second\r\nSilent=1\r\n");
  EXPECT_EQ(installerState.silentMode, 1);  // the block line ran as a command
  EXPECT_TRUE(installerState.overwriteAll);
  resetState();
}

TEST(RunScript, SilentAndOverwriteValues) {
  // A bare Silent or a non-numeric value gives mode 2, and the first Silent keeps its value over a
  // later one. Overwrite=2 sets skipAll, a later Overwrite=0 clears overwriteAll, and an unknown
  // number such as 9 sets neither flag.
  struct Case {
    const char* script;
    int silentMode;
    bool overwriteAll, skipAll;
  } cases[] = {
      {"Silent", 2, false, false},
      {"Silent=x", 2, false, false},
      {"Silent=0", 0, false, false},
      {"Silent=1\nSilent=2", 1, false, false},
      {"Overwrite=2", 0, false, true},
      {"Overwrite=1\nOverwrite=0", 0, false, false},
      {"Overwrite=9", 0, false, false},
  };
  for (const Case& c : cases) {
    resetState();
    // A null view is passed, so these commands must not need the view in this phase.
    runScript(nullptr, c.script, PhaseShortcut);
    EXPECT_EQ(installerState.silentMode, c.silentMode) << c.script;
    EXPECT_EQ(installerState.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(installerState.skipAll, c.skipAll) << c.script;
  }
  resetState();
  // A silent mode that came from the command line (silentSwitch set) is not lowered by the
  // script's Silent=0.
  installerState.silentMode = 1;
  installerState.silentSwitch = true;
  runScript(nullptr, "Silent=0", PhaseDialog);
  EXPECT_EQ(installerState.silentMode, 1);
  resetState();
}

TEST(RunScript, AbsolutePathsStayAndQuotesGo) {
  struct Case {
    const char* script;
    const char* destination;
  } cases[] = {
      {"Path=\"C:\\Games\\X\"", "C:\\Games\\X"},
      {"Path=\\root\\dir", "\\root\\dir"},
      {"Path=.\\", ""},
  };
  for (const Case& c : cases) {
    resetState();
    FakeStartView view;
    runScript(&view, c.script, PhaseDialog);
    EXPECT_EQ(view.destination, c.destination) << c.script;
  }
  resetState();
}

// Title and question may be separated by a comma or by @, and reach the view as "title|question".
// \\n in the value becomes a newline, and an @ with nothing after it is not taken as a separator.
// In the early phase TempMode sets tempMode and silent mode 2. In the temp-folder phase it asks
// the question and points the destination at a folder whose path contains KivSFX.
TEST(RunScript, TempModeQuestionForms) {
  struct Case {
    const char* value;
    const char* asked;
  } cases[] = {
      {"Install now?,Setup", "Setup|Install now?"},
      {"Install now?@Setup", "Setup|Install now?"},
      {"Line one\\nline two", "|Line one\nline two"},
      {"Question@", "|Question@"},
  };
  for (const Case& c : cases) {
    resetState();
    FakeStartView view;
    std::string script = std::string("TempMode=") + c.value;
    runScript(&view, script.c_str(), PhaseEarly);
    EXPECT_TRUE(installerState.tempMode);
    EXPECT_EQ(installerState.silentMode, 2);
    runScript(&view, script.c_str(), PhaseTempFolder);
    ASSERT_EQ(view.questions.size(), 1u) << c.value;
    EXPECT_EQ(view.questions[0], c.asked);
    EXPECT_NE(view.destination.find("KivSFX"), std::string::npos);
  }
  resetState();
  FakeStartView view;
  // A No answer marks the temporary run as declined, requests cancellation and ends the view with
  // code 1.
  view.yesNoAnswer = false;
  runScript(&view, "TempMode=Sure?", PhaseTempFolder);
  EXPECT_TRUE(installerState.tempDeclined);
  EXPECT_EQ(installerState.runState, CancelRequested);
  EXPECT_EQ(view.endedWith, 1);
  resetState();
}

TEST(RunScript, LicenseBlockAndTitle) {
  resetState();
  // The title comes from License=Terms and survives the later bare License line. The unbraced line
  // after that bare License replaces the first block's text.
  runScript(nullptr, "License=Terms\n{\nYou agree.\n}\nLicense\nSecond.\n", PhaseLicense);
  EXPECT_STREQ(licenseTitle, "Terms");
  EXPECT_STREQ(installerState.licenseText, "Second.\r\n");
  resetState();
}

TEST(PercentOf, Examples) {
  EXPECT_EQ(percentOf(500000, 1000000), 50u);
  EXPECT_EQ(percentOf(2560000, 5120000), 50u);
  EXPECT_EQ(percentOf(3000000, 6000000), 49u);
  // A total of zero gives 0 instead of a division, and done above total is capped at 100.
  EXPECT_EQ(percentOf(5, 0), 0u);
  EXPECT_EQ(percentOf(7, 5), 100u);
  // A 5 GiB archive: the whole sizes count, not their low 32 bits (which put 3 GiB at 100 %).
  const uint64_t gib = uint64_t(1) << 30;
  EXPECT_EQ(percentOf(gib, 5 * gib), 20u);
  EXPECT_EQ(percentOf(3 * gib, 5 * gib), 60u);
  EXPECT_EQ(percentOf(5 * gib - 1, 5 * gib), 99u);
  // Values near 2^63 must not overflow while being scaled.
  EXPECT_EQ(percentOf(uint64_t(1) << 62, uint64_t(1) << 63), 50u);
}

TEST(PercentOf, PositionsAbove4GiB) {
  const uint64_t gib = uint64_t(1) << 30;
  struct Case {
    uint64_t done, total;
    uint32_t percent;
  } cases[] = {
      {3 * gib, 5 * gib, 60},       // low 32 bits alone would give 100 (3 GiB > 1 GiB)
      {4 * gib + 1, 5 * gib, 80},   // low 32 bits alone would give 0
      {5 * gib, 5 * gib, 100},
      {gib, 5 * gib, 20},
      {~uint64_t(0) >> 1, ~uint64_t(0) >> 1, 100},  // no overflow in done * 100
  };
  for (const Case& c : cases) EXPECT_EQ(percentOf(c.done, c.total), c.percent) << c.done << " of " << c.total;
}
}  // namespace
