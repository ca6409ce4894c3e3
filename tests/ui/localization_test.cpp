/*
 * Tests the translation table. A block starting with ***messages*** holds lines of an eight-digit
 * lower-case hex key and a quoted text. localize and loadMessage return the matching translation,
 * or the English text when none matches. The fixture loads blocks from bytes and releases them
 * after each test. The last test loads from a module file that is searched in windows.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/errors.h"
#include "test_support.h"
#include "ui/localization.h"

namespace {
std::string lookup(char category, const char* context, const char* english) {
  char out[256];
  localize(category, context, english, out, sizeof out);
  return out;
}

class LocalizationTest : public testing::Test {
 protected:
  void load(const std::string& block) { loadLocalizationFromBytes(block.data(), unsigned(block.size())); }
  void TearDown() override {
    releaseLocalization();
    // Reset here so that a right-to-left entry loaded by one test does not carry over into the
    // next.
    localization.rightToLeft = false;
  }
};

TEST_F(LocalizationTest, KeysOfTheDocumentedExamples) {
  load("***messages***\r\n"
       "009537bf=\"Kein Speicher\"\r\n"
       "077e53df=\"Installieren\"\n"
       "3478d231=\"120*110\"\n"
       "50a17ae8=\"RTL\"\n");
  EXPECT_EQ(lookup('s', nullptr, "Not enough memory"), "Kein Speicher");
  EXPECT_EQ(lookup('$', "STARTDLG", "Install"), "Installieren");
  EXPECT_EQ(lookup('$', "STARTDLG", ""), "120*110");
  // Loading the entry whose text is RTL turns on right-to-left layout.
  EXPECT_TRUE(localization.rightToLeft);
  EXPECT_EQ(lookup('s', nullptr, "Close"), "Close");
}

TEST_F(LocalizationTest, LoadMessageIsTranslated) {
  load("***messages***\n009537bf=\"Kein Speicher\"\n");
  EXPECT_STREQ(loadMessage(MsgNoMemory), "Kein Speicher");
}

// Messages are formats: a translation with other placeholders than the English text is not used
// (it would read arguments that were never passed); the empty translation hides the message.
TEST_F(LocalizationTest, MessageTranslationKeepsThePlaceholders) {
  load("***messages***\n"
       "c2f7663d=\"%s wird entpackt\"\n"         // Extracting %s
       "7c1e30d8=\"%s %s kann nicht\"\n"         // Cannot open %s
       "62240658=\"%d nicht erstellt\"\n"        // Cannot create %s
       "e6184908=\"\"\n"                          // Skipping %s
       "009537bf=\"100%% voll\"\n");              // Not enough memory
  EXPECT_STREQ(loadMessage(MsgExtracting), "%s wird entpackt");
  // A translation whose placeholders differ in number or kind is rejected, and the English format
  // is used instead.
  EXPECT_STREQ(loadMessage(MsgCannotOpen), "Cannot open %s");
  EXPECT_STREQ(loadMessage(MsgCannotCreate), "Cannot create %s");
  EXPECT_STREQ(loadMessage(MsgSkipping), "");
  // %% is a literal percent sign, not a placeholder, so it does not disqualify the translation.
  EXPECT_STREQ(loadMessage(MsgNoMemory), "100%% voll");
}

TEST_F(LocalizationTest, EntryFormsAndEscapes) {
  load("***messages***\n"
       "009537BF=\"upper-case key never matches\"\n"
       "009537bf=\"Say \\\"hi\\\"\\nnow\" trailing\n"
       "009537bf=\"second entry loses\"\n"
       "077e53df=\"no closing quote\n"
       "junk line\n");
  // The upper-case key never matches and the first matching entry wins. \" and \n are decoded, and
  // text after the closing quote is ignored.
  EXPECT_EQ(lookup('s', nullptr, "Not enough memory"), "Say \"hi\"\nnow");
  // Without a closing quote the text runs to the line end, which comes back as \f.
  EXPECT_EQ(lookup('$', "STARTDLG", "Install"), "no closing quote\f");
  EXPECT_FALSE(localization.rightToLeft);
}

TEST_F(LocalizationTest, NoBlockLeavesTextsAsBuilt) {
  EXPECT_EQ(lookup('s', nullptr, "Not enough memory"), "Not enough memory");
}

TEST(LocalizationFile, FoundAcrossWindowsButNotBehindTheArchive) {
  TempDir dir;
  // A marker straddling the first 8192-byte window is found thanks to the overlap.
  std::string module(8190, 'x');
  module += "***messages***\n009537bf=\"found\"\n";
  module += std::string(100, '\0');
  writeWholeFile(dir.file("a.exe"), module);
  loadLocalization(dir.file("a.exe").c_str(), false);
  EXPECT_EQ(lookup('s', nullptr, "Not enough memory"), "found");
  releaseLocalization();

  std::string behind(1000, 'x');
  behind += std::string("Kiv!\x1a\x07\x00", 7) + std::string(100, 'y') + "***messages***\n009537bf=\"x\"\n";
  writeWholeFile(dir.file("b.exe"), behind);
  loadLocalization(dir.file("b.exe").c_str(), false);
  // A block that lies after the archive marker is not loaded at all.
  EXPECT_EQ(localization.block, nullptr);
}
}  // namespace
