/*
 * Tests path-name handling. sanitizeArchivePath, in ANSI and wide forms, strips roots, drive and
 * UNC prefixes and parent steps so that an archive name stays under the destination. Further tests
 * cover name validity and repair, splitting names into folder, name and extension, multibyte-aware
 * scanning, version and volume suffixes, slash conversion and case-insensitive compares. The last
 * test checks the sanitizer over every short name built from a hostile alphabet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "platform/path_names.h"

namespace {
// Shows a pointer as its offset from base, or as "null", so failures print readable positions.
std::string offsetName(const char* base, const char* p) {
  return p ? "+" + std::to_string(p - base) : std::string("null");
}

// Pretends a double-byte ANSI code page whose lead bytes are 0x81..0x9F for one test.
class DoubleByteCodePage {
 public:
  // Changes the global leadByteTable and multibyteCodePage for the object's lifetime. The
  // destructor copies the saved table and flag back so later tests see the real code page.
  DoubleByteCodePage() {
    memcpy(saved_, leadByteTable, sizeof saved_);
    savedFlag_ = multibyteCodePage;
    memset(leadByteTable, 0, sizeof leadByteTable);
    for (int b = 0x81; b <= 0x9F; b++) leadByteTable[b] = true;
    multibyteCodePage = true;
  }
  ~DoubleByteCodePage() {
    memcpy(leadByteTable, saved_, sizeof saved_);
    multibyteCodePage = savedFlag_;
  }

 private:
  bool saved_[256];
  bool savedFlag_;
};
}  // namespace

TEST(SanitizeArchivePath, HostileNamesStayBelowTheDestination) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"..\\..\\x", "x"},
      {"C:\\dir\\x", "dir\\x"},
      {"\\\\srv\\share\\dir\\x", "dir\\x"},
      {"a\\..\\..\\b", "b"},
      {"...\\x", "x"},
      {".x", ".x"},
      {"dir\\..\\..\\x", "x"},
      {"//srv/share/x", "srv/share/x"},  // forward slashes make no UNC prefix
      {"C:..\\x", "x"},
      {"..", ""},
      {"../x", "x"},
      {"a/../../b", "b"},
      {"\\\\srv\\share", "srv\\share"},  // no backslash after the share: not a prefix
      {"\\\\srv", "srv"},
      {"a\\..", "a\\.."},          // stays inside: names the destination's own child's parent
      {"a\\b\\..\\..\\..", ""},    // reduces to ".."
      {"C:\\..\\C:\\..\\x", "x"},  // repeated prefixes
      {"\\\\srv\\share\\C:\\..\\y", "y"},
      {"/etc/passwd", "etc/passwd"},
      {"..x\\y", "..x\\y"},  // dots that belong to a name
      {"a..b\\c..", "a..b\\c.."},
      {"dir\\.\\x", "dir\\.\\x"},
      {"", ""},
      {"D:", ""},
      {"\\", ""},
  };
  // Each name is run three ways: with a null output, which returns the result; into a separate
  // buffer prefilled with junk; and in place over the input.
  for (const Case& c : cases) {
    const char* rest = sanitizeArchivePath(c.name, nullptr);
    EXPECT_STREQ(rest, c.expected) << c.name;
    char out[1024];
    strcpy(out, "junk");
    sanitizeArchivePath(c.name, out);
    EXPECT_STREQ(out, c.expected) << c.name;
    char inPlace[1024];
    strcpy(inPlace, c.name);
    sanitizeArchivePath(inPlace, inPlace);
    EXPECT_STREQ(inPlace, c.expected) << c.name;
    // No result may contain a parent step that leaves the destination.
    std::string r = rest;
    EXPECT_NE(r, "..") << c.name;
    EXPECT_NE(r.rfind("..\\", 0), 0u) << c.name;
    EXPECT_NE(r.rfind("../", 0), 0u) << c.name;
  }
}

TEST(SanitizeArchivePath, WideFormMatchesAndTurnsDotDotIntoEmpty) {
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"..", u""},  // a folder entry ".." must not reach the folder above
      {u"..\\..\\x", u"x"},
      {u"a\\..\\..\\b", u"b"},
      {u"C:..\\x", u"x"},
      {u"\\\\srv\\share\\x", u"x"},
      {u"//srv/share/x", u"srv/share/x"},
      {u"a\\b\\..\\..\\..", u""},
      {u"\u00e9\\..\\..\\\u00fc", u"\u00fc"},
      {u".x", u".x"},
  };
  for (const Case& c : cases) {
    std::u16string name = c.name;
    // The wide form gives the same results as the ANSI one for these names.
    EXPECT_EQ(std::u16string(sanitizeArchivePathW(name.c_str(), nullptr)), c.expected);
    WideChar out[1024];
    sanitizeArchivePathW(name.c_str(), out);
    EXPECT_EQ(std::u16string(out), c.expected);
  }
}

TEST(SanitizeArchivePath, LongResultIsCutTo1023) {
  std::string longName = "..\\" + std::string(2000, 'a');
  char out[1024];
  sanitizeArchivePath(longName.c_str(), out);
  // The leading parent step is dropped, and the remaining 2000 characters are cut to 1023 plus the
  // zero.
  EXPECT_EQ(strlen(out), 1023u);
}

TEST(NameValidity, ValidAndRepaired) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"ab:c", false}, {"a\tb", false}, {"a?b", false},          {"", false},
      {"a*", false},   {"a<b", false},  {"a\"b", false},         {"x|y", false},
      {"a:b", true},   {"C:\\dir\\file", true}, {"dir/file.txt", true}, {"\xC3\xA9t\xC3\xA9", true},
  };
  // A colon is accepted only in second position, as after a drive letter. A tab, wildcards, < " |
  // and an empty name are all invalid.
  for (const Case& c : cases) EXPECT_EQ(nameIsValid(c.name), c.valid) << c.name;

  struct Repair {
    const char* name;
    bool strict;
    const char* expected;
  } repairs[] = {
      {"a?b*c:d", false, "a_b_c_d"},
      {"x<y", true, "x_y"},
      {"x<y", false, "x<y"},
      {"C:\\a|b\"c\x01", true, "C:\\a_b_c_"},
      {"C:\\a:b", false, "C:\\a_b"},
      {"a:b", false, "a:b"},
  };
  for (const Repair& r : repairs) {
    char name[64];
    strcpy(name, r.name);
    // Without strict, ? * and a colon past the drive position become '_'. Strict also replaces < |
    // " and control characters, and the drive colon is kept in both modes.
    repairName(name, r.strict);
    EXPECT_STREQ(name, r.expected) << r.name;
  }
}

TEST(NameParts, FindNameExtensionAndFolder) {
  struct Case {
    const char* path;
    const char* nameAt;       // expected nameStart result
    const char* extension;    // expected extensionOf text, or null
    const char* folder;       // copyFolderPart
  } cases[] = {
      {"C:", "", nullptr, "C:"},
      {"dir/", "", nullptr, "dir/"},
      {"C:name.txt", "name.txt", ".txt", "C:"},
      {"a\\b/c.d.e", "c.d.e", ".e", "a\\b/"},
      {"dir.x\\name", "name", nullptr, "dir.x\\"},
      {"name.", "name.", ".", ""},
      {"", "", nullptr, ""},
      {"plain", "plain", nullptr, ""},
  };
  for (const Case& c : cases) {
    // nameStart points just after the last slash, backslash or drive colon. extensionOf is null
    // when the name part has no dot, and copyFolderPart keeps the trailing separator.
    EXPECT_STREQ(nameStart(c.path), c.nameAt) << c.path;
    const char* ext = extensionOf(c.path);
    if (c.extension)
      EXPECT_STREQ(ext ? ext : "(null)", c.extension) << c.path;
    else
      EXPECT_EQ(ext, nullptr) << c.path;
    char folder[64];
    copyFolderPart(c.path, folder);
    EXPECT_STREQ(folder, c.folder) << c.path;
  }
  EXPECT_EQ(std::u16string(nameStartW(u"a\\b/c")), u"c");
  EXPECT_EQ(std::u16string(nameStartW(u"C:x")), u"x");
  EXPECT_EQ(std::u16string(nameStartW(u"x")), u"x");
  // hasExtension compares without regard to case and looks only at the name part.
  EXPECT_TRUE(hasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(hasExtension("dir.exe\\setup", "exe"));
  EXPECT_TRUE(hasWildcards("a*", nullptr));
  EXPECT_FALSE(hasWildcards("a*", u"plain"));  // the wide name decides when given
  EXPECT_TRUE(hasWildcards("plain", u"a?"));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
  const char* text = "abc";
  EXPECT_EQ(lastCharOf(text), text + 2);
  // For an empty string, lastCharOf returns the string itself.
  EXPECT_STREQ(lastCharOf(""), "");
}

TEST(NameParts, DoubleByteTrailIsNoSeparator) {
  DoubleByteCodePage dbcs;
  // 0x81 0x5C is one character whose trail byte has the value of '\'.
  const char path[] = "dir\\\x81\x5Cname";
  // The trail byte equal to '\' is skipped, so the name starts at +4, just after the real
  // separator at +3.
  EXPECT_EQ(offsetName(path, nameStart(path)), "+4");
  EXPECT_EQ(findCharMb(path + 4, '\\'), nullptr);
  EXPECT_EQ(offsetName(path, findLastCharMb(path, '\\')), "+3");
  // The last character is the final ASCII byte.
  EXPECT_EQ(offsetName(path, lastCharOf(path)), "+" + std::to_string(strlen(path) - 1));
  const char lonely[] = "ab\x81";  // a lead byte right before the terminator is one byte
  // A lead byte right before the terminator steps one byte, never past the zero.
  EXPECT_EQ(nextCharMb(lonely + 2), lonely + 3);
}

TEST(FolderParts, CutRootAndDrive) {
  struct Case {
    const char* path;
    const char* cut;
  } cases[] = {
      {"C:\\name", "C:\\"}, {"\\name", "\\"},     {"C:name", "C:"},
      {"name", ""},         {"C:\\dir\\name", "C:\\dir"}, {"dir\\name", "dir"},
      {"a/b/c", "a/b"},
  };
  for (const Case& c : cases) {
    char path[64];
    strcpy(path, c.path);
    // cutNameFromPath keeps a root backslash and a drive prefix; otherwise it also drops the
    // separator before the name.
    cutNameFromPath(path);
    EXPECT_STREQ(path, c.cut) << c.path;
  }
  struct Root {
    const char* path;
    const char* root;
  } roots[] = {
      {"d:\\x\\y", "d:\\"}, {"\\\\srv\\share", "\\\\srv\\share"}, {"\\\\srv\\share\\x", "\\\\srv\\share\\"},
      {"\\\\srv", ""},      {"dir\\x", ""},                     {"//srv/share", ""},
  };
  for (const Root& r : roots) {
    char out[64];
    // Only a drive root, or a backslash UNC root with both server and share, counts; forward
    // slashes make no UNC root.
    rootOfPath(r.path, out);
    EXPECT_STREQ(out, r.root) << r.path;
  }
  EXPECT_TRUE(startsWithDriveLetter("c:\\"));
  EXPECT_TRUE(startsWithDriveLetter("Z:"));
  EXPECT_FALSE(startsWithDriveLetter("1:"));
  EXPECT_FALSE(startsWithDriveLetter("cd"));
}

TEST(VersionAndVolumeNames, SuffixAndDigits) {
  char name[64] = "file.txt;12";
  // Passing true cuts the ";12" suffix off the name; passing false leaves it in place.
  EXPECT_EQ(splitVersionSuffix(name, nullptr, true), 12u);
  EXPECT_STREQ(name, "file.txt");
  char keep[64] = "a;3";
  WideChar keepW[8] = {'a', ';', '7', 0};
  // The ANSI number wins when non-zero, so the result is 3 rather than the wide 7.
  EXPECT_EQ(splitVersionSuffix(keep, keepW, false), 3u);
  EXPECT_STREQ(keep, "a;3");
  char none[64] = "plain";
  WideChar wide[8] = {'w', ';', '9', 0};
  EXPECT_EQ(splitVersionSuffix(none, wide, true), 9u);  // the wide number counts when the ANSI one is 0
  EXPECT_EQ(std::u16string(wide), u"w");

  struct Case {
    const char* name;
    int digitAt;  // offset of the result
  } cases[] = {
      {"arc.part01.kiv", 9},
      {"a.5b2.kiv", 2},
      {"arc.kiv", 0},  // no digit: the first character
      {"arc.k01", 6},
      {"vol1.part2.kiv", 9},
      {"C:\\Setup1\\app.exe", 10},       // a digit in a folder is never taken: the name's first character
      {"D2\\arc.part3.kiv", 11},
      {"C:\\1\\a.2b3.kiv", 7},
      {"", 0},
  };
  for (const Case& c : cases) {
    char buffer[64];
    strcpy(buffer, c.name);
    // The expected offsets follow one rule: the last digit of the first digit run after the first
    // dot in the name part, or the name's first character when there is no such run.
    EXPECT_EQ(volumeDigitsEnd(buffer) - buffer, c.digitAt) << c.name;
  }
}

TEST(Slashes, ConvertInPlaceOrIntoBuffer) {
  char name[16] = "a/b/c";
  // With no output buffer, the name is converted in place and returned.
  EXPECT_STREQ(slashesToBackslashes(name, nullptr, 0), "a\\b\\c");
  char out[6];
  char src[16] = "x/y/z";
  EXPECT_STREQ(slashesToBackslashes(src, out, sizeof out), "x\\y\\z");
  EXPECT_STREQ(src, "x/y/z");
  char tooLong[16] = "abcdef";
  // Six characters and a zero do not fit the 6-byte buffer, so the result is empty.
  EXPECT_STREQ(slashesToBackslashes(tooLong, out, sizeof out), "");
}

TEST(CompareNoCase, IgnoresAsciiCase) {
  EXPECT_EQ(compareNoCase("Setup.EXE", "setup.exe"), 0);
  EXPECT_LT(compareNoCase("abc", "abd"), 0);
  EXPECT_GT(compareNoCase("b", "A"), 0);
  EXPECT_LT(compareNoCase("ab", "abc"), 0);
  // Only the first six characters are compared; "Kiv" ends inside them, so it differs.
  EXPECT_EQ(compareNoCaseN("KivSFX123", "kivsfx", 6), 0);
  EXPECT_NE(compareNoCaseN("Kiv", "kivsfx", 6), 0);
  EXPECT_TRUE(isPlainAscii("plain name~"));
  // A tab is rejected as well as non-ASCII bytes, so control characters do not count as plain.
  EXPECT_FALSE(isPlainAscii("tab\there"));
  EXPECT_FALSE(isPlainAscii("\xC3\xA9"));
  EXPECT_TRUE(isPlainAsciiW(u"plain"));
  EXPECT_FALSE(isPlainAsciiW(u"\u00e9"));
  // A null wide pointer gives an empty string.
  EXPECT_EQ(emptyIfNullW(nullptr)[0], 0);
}

namespace {
// Whether a sanitized name, appended to a destination folder, can name anything outside it.
template <typename Ch>
bool leavesDestination(const std::basic_string<Ch>& name) {
  if (!name.empty() && isSeparator(name[0])) return true;  // rooted
  if (name.size() >= 2 && name[1] == ':') return true;      // drive-relative
  // Walks the parts between separators and tracks depth: a part of exactly two dots goes up one
  // level, and any other non-empty part that is not all dots goes one deeper; "." and longer dot
  // runs change nothing. For "a\..\..", depth goes 1, 0, -1, and -1 means the name escapes.
  int depth = 0;
  size_t i = 0;
  // The <= lets the loop visit the empty part after a trailing separator, and makes it run once
  // for an empty name.
  while (i <= name.size()) {
    size_t end = i;
    while (end < name.size() && !isSeparator(name[end])) end++;
    std::basic_string<Ch> part = name.substr(i, end - i);
    bool onlyDots = !part.empty() && part.find_first_not_of(Ch('.')) == std::basic_string<Ch>::npos;
    if (part.size() == 2 && onlyDots) {
      if (--depth < 0) return true;
    } else if (!part.empty() && !onlyDots) {
      depth++;
    }
    i = end + 1;
  }
  return false;
}
}  // namespace

// Every name of up to 7 characters over a hostile alphabet stays below the destination, in
// both forms.
TEST(SanitizeArchivePath, NoShortNameEscapes) {
  const char alphabet[] = {'.', '\\', '/', ':', 'a', 'C'};
  const int symbols = sizeof alphabet;
  for (int length = 1; length <= 7; length++) {
    int total = 1;
    // There are six to the power of length names, 279936 at length 7.
    for (int k = 0; k < length; k++) total *= symbols;
    for (int code = 0; code < total; code++) {
      char name[8];
      WideChar wide[8];
      int rest = code;
      // code is read as base-6 digits, lowest first, one symbol per character.
      for (int k = 0; k < length; k++) {
        name[k] = alphabet[rest % symbols];
        wide[k] = WideChar(uint8_t(name[k]));
        rest /= symbols;
      }
      name[length] = 0;
      wide[length] = 0;
      std::string safe = sanitizeArchivePath(name, nullptr);
      ASSERT_FALSE(leavesDestination(safe)) << name << " -> " << safe;
      std::u16string safeW = sanitizeArchivePathW(wide, nullptr);
      // Each byte is widened unchanged, which holds here because every symbol is ASCII, so the
      // wide result must equal the widened ANSI one.
      ASSERT_EQ(safeW, std::u16string(safe.begin(), safe.end())) << name;
    }
  }
}
