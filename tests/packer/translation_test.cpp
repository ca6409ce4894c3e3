// The translation template, the checks of a translator's file and the block it becomes, read back
// through the module's own lookup.
#include <gtest/gtest.h>

#include <set>

#include "installer/errors.h"
#include "module_image.h"
#include "module_texts.h"
#include "pack_error.h"
#include "test_support.h"
#include "translation_block.h"
#include "ui/localization.h"

namespace {

// Reads a file from the translations folder of the source tree that KIV_SOURCE_DIR names.
std::string translation(const std::string& name) { return readWholeFile(std::string(KIV_SOURCE_DIR) + "/translations/" + name); }

// Loads a block into the module's lookup for as long as the object lives and releases it on
// destruction; calling the object looks a text up through localize into a 1024-byte buffer.
struct LoadedBlock {
  explicit LoadedBlock(const std::string& bytes) { loadLocalizationFromBytes(bytes.data(), unsigned(bytes.size())); }
  ~LoadedBlock() { releaseLocalization(); }
  std::string operator()(char category, const char* context, const char* english) {
    char out[1024];
    localize(category, context, english, out, sizeof out);
    return out;
  }
};

// The expected keys are fixed values, so any change to how keys are formed breaks this test.
TEST(TranslationTemplate, KeysAreTheCrcOfCategoryContextAndEnglishText) {
  std::string t = translationTemplate(false);
  for (const char* entry : {"009537bf=\"Not enough memory\"", "077e53df=\"Install\"", "3478d231=\"100*100\"",
                            "50a17ae8=\"LTR\""})
    EXPECT_NE(t.find(entry), std::string::npos) << entry;
}

TEST(TranslationTemplate, HoldsEveryMessageAndEveryDialogOfTheModule) {
  std::set<std::string> contexts;
  int messages = 0;
  for (const ModuleText& m : moduleTexts()) {
    contexts.insert(m.context);
    if (m.kind == ModuleTextKind::Message) messages++;
  }
  int expectedMessages = 0;
  // Each id from 0 to 1999 with a non-empty text is a message the template must hold, one entry
  // each.
  for (int id = 0; id < 2000; id++) expectedMessages += messageText(id)[0] != 0;
  EXPECT_EQ(messages, expectedMessages);
  for (const char* dialog : {"STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"})
    EXPECT_TRUE(contexts.count(dialog)) << dialog;
}

TEST(TranslationTemplate, UnchangedTemplateIsAValidTranslationThatChangesNothing) {
  TranslationBlock b = prepareTranslationBlock(translationTemplate(true), true);
  // warnings[0] is streamed only when the expectation fails, that is, only when the list is not
  // empty.
  EXPECT_TRUE(b.warnings.empty()) << b.warnings[0];
  LoadedBlock block(b.bytes);
  for (const ModuleText& m : moduleTexts()) {
    // Dialog sizes are not looked up by their English text; see the empty-text lookup of STARTDLG
    // below.
    if (m.kind == ModuleTextKind::DialogSize) continue;
    // Messages use category 's' with no context; every other text uses '$' with its dialog name as
    // the context.
    EXPECT_EQ(block(m.kind == ModuleTextKind::Message ? 's' : '$', m.kind == ModuleTextKind::Message ? nullptr : m.context.c_str(),
                    m.english.c_str()),
              m.english);
  }
}

// Both translations of the repository cover every text, pass every check, and read back through
// the module's lookup in their Windows code pages.
TEST(Translations, GermanAndArabicAreCompleteAndClean) {
  for (const char* name : {"de.txt", "ar.txt"}) {
    std::string file = translation(name);
    TranslationBlock b = prepareTranslationBlock(file, true);
    EXPECT_TRUE(b.warnings.empty()) << name << ": " << b.warnings[0];
    // Each module text must appear in the file as its key followed by an equals sign and an
    // opening quote.
    for (const ModuleText& m : moduleTexts()) EXPECT_NE(file.find(m.key + "=\""), std::string::npos) << name << " " << m.label;
  }
  {
    // With true as the second argument, texts come back in the Windows code page of the
    // translation.
    LoadedBlock block(prepareTranslationBlock(translation("de.txt"), true).bytes);
    EXPECT_EQ(block('$', "STARTDLG", "Install"), "Installieren");
    EXPECT_EQ(block('s', nullptr, "Not enough memory"), "Nicht gen\xFCgend Arbeitsspeicher");  // code page 1252
    // A dialog size is looked up with an empty English text and comes back as two percentages
    // joined by '*'.
    EXPECT_EQ(block('$', "STARTDLG", ""), "108*100");
    // Loading a block sets the global rightToLeft flag: the German file leaves it false and the
    // Arabic one sets it.
    EXPECT_FALSE(localization.rightToLeft);
  }
  {
    LoadedBlock block(prepareTranslationBlock(translation("ar.txt"), true).bytes);
    EXPECT_EQ(block('$', "STARTDLG", "Install"), "\xCA\xCB\xC8\xED\xCA");  // code page 1256
    EXPECT_TRUE(localization.rightToLeft);
  }
  {
    // The Linux module reads UTF-8.
    LoadedBlock block(prepareTranslationBlock(translation("de.txt"), false).bytes);
    EXPECT_EQ(block('s', nullptr, "Not enough memory"), "Nicht gen\xC3\xBCgend Arbeitsspeicher");
  }
}

TEST(TranslationBlock, ReportsEachLineTheModuleWouldNotUseAsMeant) {
  const std::string file =
      "; a note\n"                              // 1
      "009537BF=\"upper-case key\"\n"           // 2
      "12345678=\"no such text\"\n"             // 3
      "just words\n"                            // 4
      "c2f7663d=\"Entpacke %d\"\n"              // 5
      "3478d231=\"120\"\n"                      // 6
      "009537bf=\"no closing quote\n"           // 7
      "009537bf=\"second\" trailing\n"          // 8
      "50a17ae8=\"rtl\"\n"                      // 9
      "\n"                                      // 10
      "c2f7663d=\"%s wird entpackt\"\n";        // 11: fine
  const char* expected[] = {
      "line 2: the key must be eight lowercase hexadecimal digits",
      "line 3: the key 12345678 matches no English text of the module",
      "line 4: neither an entry",
      "line 5: the placeholders differ",
      "line 6: a dialog size is two percentages",
      "line 7: the closing double quote is missing",
      "line 8: text after the closing double quote is ignored",
      "line 8: the same key as line 7",
      "line 9: the layout direction is",
      "line 11: the same key as line 5",
  };
  TranslationBlock b = prepareTranslationBlock(file, false);
  // ASSERT stops the test on a count mismatch, so the loop below never reads past expected.
  ASSERT_EQ(b.warnings.size(), std::size(expected));
  for (size_t i = 0; i < b.warnings.size(); i++) EXPECT_EQ(b.warnings[i].rfind(expected[i], 0), 0u) << b.warnings[i];
  // Still stored, as written: the module reads the block the same way with or without the warnings.
  EXPECT_EQ(b.bytes.rfind("***messages***\r\n", 0), 0u);
  EXPECT_EQ(b.bytes.back(), '\0');
  EXPECT_NE(b.bytes.find("009537bf=\"no closing quote\r\n"), std::string::npos);
  EXPECT_EQ(b.bytes.find("a note"), std::string::npos);
}

TEST(TranslationBlock, CharactersMissingFromTheCodePageAreReported) {
  // A ;codepage= line picks the code page. Characters outside it become '?' with a single warning,
  // while an unknown code page throws PackError instead.
  TranslationBlock b = prepareTranslationBlock(";codepage=1252\n077e53df=\"\xD8\xAA\xD8\xAB\xD8\xA8\xD9\x8A\xD8\xAA\"\n", true);
  ASSERT_EQ(b.warnings.size(), 1u);
  EXPECT_EQ(b.warnings[0], "line 2: characters that code page 1252 cannot show became \"?\"");
  EXPECT_THROW(prepareTranslationBlock(";codepage=99999\n077e53df=\"x\"\n", true), PackError);
}

TEST(ModuleImage, FindsTheCertificateTableOfASignedImage) {
  // DOS header pointing at a PE32+ header whose data directory 4 (the certificate table) is set.
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // e_lfanew at 0x3C points at the PE signature at 0x80; the optional header starts after the
  // 4-byte signature and the 20-byte file header.
  pe[0x3C] = char(0x80);
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  size_t optional = 0x80 + 24;
  // Magic 0x20B, stored little-endian, marks PE32+. For that format, NumberOfRvaAndSizes sits at
  // offset 108 and the data directories start at 112.
  pe[optional] = 0x0B;
  pe[optional + 1] = 0x02;
  pe[optional + 108] = 16;  // NumberOfRvaAndSizes
  EXPECT_TRUE(inspectModuleImage(pe).windows);
  // While directory 4 is still zero, the image counts as Windows and reports offset 0.
  EXPECT_EQ(inspectModuleImage(pe).certificateOffset, 0u);
  // Each directory entry is 8 bytes: a 4-byte offset and then a 4-byte size, both little-endian.
  size_t dir4 = optional + 112 + 4 * 8;
  pe[dir4 + 1] = 0x10;  // offset 0x1000
  pe[dir4 + 4] = 0x40;  // size 0x40
  EXPECT_EQ(inspectModuleImage(pe).certificateOffset, 0x1000u);
  EXPECT_FALSE(inspectModuleImage("\x7F" "ELF and the rest of a Linux module").windows);
}

}  // namespace
