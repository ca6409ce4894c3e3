/*
 * Tests for the archive reader, each built from archives assembled in memory by the builder
 * helpers, written to a temp file and opened through ArchiveFile. They cover finding the marker
 * behind a module, checking the main header, walking blocks with readHeader and seekToNext,
 * reporting damaged or cut headers, decoding stored names and comments, naming the next volume,
 * and the limits of PackedDataStream. A walk needs openArchive first, or openFile then isArchive.
 * Error state, installer state and UI text are process-wide, so the fixture resets them for each
 * test, and tests reset them again before the step they check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "installer_channel_for_tests.h"
#include "archive/header_buffer.h"
#include "archive/packed_data_stream.h"
#include "archive/packed_decoder.h"
#include "archive/sub_block.h"
#include "archive/volume.h"
#include "archive_builder.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "platform/crc32.h"
#include "test_support.h"

namespace {

// Each test gets its own temp folder and a captured UI, so reports can be matched as text through
// ui.ui.allText().
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fills the CRC table before any header check value is computed.
    initCrcTable();
    // The error state is global and would otherwise carry exit codes over from the previous test.
    resetErrors();
    installerState.runState = Running;
  }
  // Writes the bytes to a file and opens it as archive object (not yet identified).
  std::string put(const std::string& bytes, const std::string& fileName = "a.kiv") {
    // Only writes the file and returns its path; tests pass a second name when one test needs two
    // archives side by side.
    std::string path = dir.file(fileName);
    writeWholeFile(path, bytes);
    return path;
  }
  ScopedUi ui;
  TempDir dir;
};

// Reads the zero-terminated WideChar buffer as char16_t units, so decoder output can be compared
// with u"" literals.
std::u16string wide(const WideChar* w) { return std::u16string(reinterpret_cast<const char16_t*>(w)); }

// The cases bound the marker scan: at 0x7FFF0 the marker is found, one byte further it is not, and
// offsets 3 and 6 are missed while 0 and 7 are found.
TEST_F(ArchiveTest, MarkerIsFoundOnlyInsideTheScannedRange) {
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{0, true}, {3, false}, {6, false}, {7, true}, {100864, true}, {0x7FFF0, true}, {0x7FFF1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Filler bytes in front of the archive stand for the module; their count is what sfxSize must
    // report.
    std::string module(c.offset, 'M');
    std::string path = put(module + simpleArchive(fileEntry("x", "data")));
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openFile(path.c_str()));
    EXPECT_EQ(archive.isArchive(false), c.found);
    if (c.found) {
      EXPECT_EQ(archive.sfxSize, c.offset);
      // The position is the first block after the main header.
      EXPECT_EQ(archive.tell(), int64_t(c.offset) + 7 + 13);
      ASSERT_GT(archive.readHeader(), 0);
      EXPECT_EQ(archive.headerType, BlockFile);
      EXPECT_STREQ(archive.fileHeader.name, "x");
    }
  }
}

// Only the earliest marker counts: the prefix is 10 bytes long, so sfxSize is 10 and the first
// entry read is "one".
TEST_F(ArchiveTest, FirstArchiveWinsOverASecondOneAppended) {
  std::string first = simpleArchive(fileEntry("one", "1"));
  std::string path = put("MZ-module-" + first + simpleArchive(fileEntry("two", "2")));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  EXPECT_EQ(archive.sfxSize, 10u);
  ASSERT_GT(archive.readHeader(), 0);
  EXPECT_STREQ(archive.fileHeader.name, "one");
}

TEST_F(ArchiveTest, OpeningChecksMainHeaderAndEncryptionVersion) {
  // Neither a marker with nothing behind it nor one followed by only 4 bytes of the main header
  // opens.
  for (const std::string& cut : {std::string(), mainHeaderBlock().substr(0, 4)}) {
    std::string path = put("MZ-module-" + kArchiveMarker + cut);
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    EXPECT_FALSE(archive.openArchive(path.c_str(), nullptr));  // a marker alone is no archive
  }
  {
    // A main header whose check fails makes openArchive report it and refuse, yet isArchive(true)
    // still accepts the file.
    std::string path = put(kArchiveMarker + mainHeaderBlock(0, true) + endBlock());
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    EXPECT_FALSE(archive.openArchive(path.c_str(), nullptr));
    EXPECT_NE(ui.ui.allText().find("The archive header is corrupt"), std::string::npos);
    EXPECT_NE(ui.ui.allText().find("The archive is either in unknown format or damaged"), std::string::npos);
    ArchiveFile broken(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(broken.openFile(path.c_str()));
    EXPECT_TRUE(broken.isArchive(true));  // extraction goes on with a damaged main header
  }
  {
    // The third argument sets the encryption version: 36 is accepted, 37 is refused.
    std::string path = put(kArchiveMarker + mainHeaderBlock(0, false, 36) + endBlock());
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    EXPECT_TRUE(archive.openArchive(path.c_str(), nullptr));
  }
  // Clears the damage code left by the broken-header case, so the check below sees only the code
  // of the version refusal.
  resetErrors();
  {
    std::string path = put(kArchiveMarker + mainHeaderBlock(0, false, 37) + endBlock());
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    EXPECT_FALSE(archive.openArchive(path.c_str(), nullptr));
    EXPECT_EQ(errorState.resultCode, ExitWarning);
  }
}

// hasComment comes from looking ahead: a comment sub-block counts when it is the first block or
// follows another sub-block, not when a file comes first; the old 0x0002 main flag sets it on its
// own.
TEST_F(ArchiveTest, ArchiveFlagsAndCommentLookAhead) {
  struct Case {
    const char* what;
    std::string blocks;
    uint16_t mainFlags;
    bool hasComment;
  } cases[] = {
      {"comment first", commentBlock("hello") + fileEntry("f", "x"), 0, true},
      {"comment after a file", fileEntry("f", "x") + commentBlock("hello"), 0, false},
      {"other sub-block before comment", entryBlock([] {
         TestEntry e;
         e.type = 0x7A;
         e.name = "XYZ";
         return e;
       }()) + commentBlock("hi"),
       0, true},
      {"old-style flag", "", 0x0002, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = put(simpleArchive(c.blocks, c.mainFlags));
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    EXPECT_EQ(archive.hasComment, c.hasComment);
    // The look-ahead puts the position back to the first block behind the main header.
    EXPECT_EQ(archive.tell(), 20);
  }
  // With these three main flags the archive is a volume, is solid, and oldNumbering() is false.
  std::string path = put(simpleArchive("", 0x0001 | 0x0008 | 0x0010));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  EXPECT_TRUE(archive.isVolume);
  EXPECT_TRUE(archive.isSolid);
  EXPECT_FALSE(archive.oldNumbering());
}

TEST_F(ArchiveTest, FileHeaderFields) {
  TestEntry e;
  e.name = "dir/name.txt";
  e.packed = "abc";
  e.flags = 0x0100;
  // Flag 0x0100 adds high words to both sizes: the unpacked size becomes 2 << 32 | 5 = 8589934597.
  e.packedHigh = 0;
  e.unpackedHigh = 2;
  e.unpackedSize = 5;
  e.hostOs = 3;
  e.extTimes = le16(0xD000) + "\x80";
  std::string unknownSize = [] {
    TestEntry u;
    u.name = "u";
    u.unpackedSize = 0xFFFFFFFF;
    return entryBlock(u);
  }();
  // The walk reads a file entry, a block of unknown type 0x77 carrying 100 data bytes, an entry
  // with unpacked size 0xFFFFFFFF, and the end block.
  std::string path = put(simpleArchive(entryBlock(e) + unknownBlock(0x77, 100) + unknownSize));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));

  ASSERT_GT(archive.readHeader(), 0);
  const FileHeader& h = archive.fileHeader;
  EXPECT_EQ(h.unpackedSize, (uint64_t(2) << 32) | 5);
  EXPECT_EQ(h.packedSize, 3u);
  // The stored '/' is turned into '\\' in the read name.
  EXPECT_STREQ(h.name, "dir\\name.txt");
  EXPECT_EQ(h.hostOs, 3);
  // The next block starts after the 3 packed bytes that follow the header.
  EXPECT_EQ(archive.nextBlockPos, archive.tell() + 3);
  // DOS time 12:30:10, plus the extra second and the sub-second byte.
  EXPECT_EQ(h.mtime.second, 11);
  EXPECT_EQ(h.mtime.subSecond, 0x800000);
  EXPECT_EQ(h.mtime.minute, 30);
  // No creation time was stored, so ctime stays zero.
  EXPECT_EQ(h.ctime.year, 0);
  EXPECT_FALSE(archive.brokenHeader);

  archive.seekToNext();
  int64_t unknownAt = archive.tell();
  ASSERT_GT(archive.readHeader(), 0);
  EXPECT_EQ(archive.headerType, 0x77);
  // An unknown block is still skipped whole: 11 header bytes plus its 100 data bytes.
  EXPECT_EQ(archive.nextBlockPos, unknownAt + 11 + 100);

  archive.seekToNext();
  ASSERT_GT(archive.readHeader(), 0);
  // Without the high-word flag an unpacked size of 0xFFFFFFFF is read as 0x7FFFFFFF00000000.
  EXPECT_EQ(archive.fileHeader.unpackedSize, 0x7FFFFFFF00000000u);
  archive.seekToNext();
  ASSERT_GT(archive.readHeader(), 0);
  EXPECT_EQ(archive.headerType, BlockEnd);
  archive.seekToNext();
  // After the end block readHeader returns 0, and a clean walk leaves ExitOk.
  EXPECT_EQ(archive.readHeader(), 0);
  EXPECT_EQ(errorState.resultCode, ExitOk);
}

// Every block whose header fails its check is damage (exit code 3) and is reported; a file header
// keeps its place in the walk (its name is shown) but is marked so that nothing is made for it;
// any other damaged block ends the walk, since its extent cannot be trusted.
TEST_F(ArchiveTest, BrokenHeadersAreReportedWhateverTheirType) {
  TestEntry named;
  named.name = "f.txt";
  named.packed = "data";
  std::string good = entryBlock(named);
  // Returns a copy of the block with one byte replaced, so the intact block stays usable as a
  // reference.
  auto withByte = [](std::string block, size_t at, char value) {
    block[at] = value;
    return block;
  };
  struct Case {
    const char* what;
    std::string block;
    bool readOn;  // readHeader gives the header (and the walk may go on)
    const char* shown;
  } cases[] = {
      {"file check value", withByte(good, 0, char(good[0] ^ 1)), true, "\"f.txt\" header is corrupt"},
      {"file name byte", withByte(good, 32, 'g'), true, "\"g.txt\" header is corrupt"},
      // The type byte may be the damaged one: the name the block holds as a file header is shown.
      {"file type became old comment", withByte(good, 2, 0x75), false, "\"f.txt\" header is corrupt"},
      {"file type became end block", withByte(good, 2, 0x7B), false, "\"f.txt\" header is corrupt"},
      {"file type became unknown", withByte(good, 2, 0x77), false, "\"f.txt\" header is corrupt"},
      {"end block check value", sealHeader(std::string("\0\0\x7B\0\x40\0\0", 7), true), false,
       "\"???\" header is corrupt"},
      {"unknown block check value", withByte(unknownBlock(0x77, 4), 0, 0x55), false, "\"???\" header is corrupt"},
      {"size below 7", std::string("\0\0\x74\0\0\x05\0", 7), false, "\"???\" header is corrupt"},
      {"packed size beyond any offset", [] {
         TestEntry e;
         e.name = "f";
         e.flags = 0x0100;
         // The top bit of the packed size's high word makes the block end past any possible file
         // offset.
         e.packedHigh = 0x80000000u;
         return entryBlock(e);
       }(),
       false, "\"???\" header is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetErrors();
    ui.ui.lines.clear();
    std::string path = put(kArchiveMarker + mainHeaderBlock() + c.block + endBlock());
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    // openArchive may report on its own; clearing here leaves only what readHeader reports.
    resetErrors();
    ui.ui.lines.clear();
    EXPECT_EQ(archive.readHeader() > 0, c.readOn);
    EXPECT_TRUE(archive.brokenHeader);
    EXPECT_TRUE(archive.blockBroken);
    EXPECT_EQ(errorState.resultCode, ExitCrc);
    EXPECT_NE(ui.ui.allText().find(c.shown), std::string::npos) << ui.ui.allText();
    if (c.readOn) {
      archive.seekToNext();  // the walk goes on behind the damaged entry
      ASSERT_GT(archive.readHeader(), 0);
      EXPECT_EQ(archive.headerType, BlockEnd);
      EXPECT_FALSE(archive.blockBroken);
    }
  }
  // The same blocks intact are read without a word.
  for (const std::string& block : {good, endBlock(0x4000), unknownBlock(0x77, 4)}) {
    resetErrors();
    ui.ui.lines.clear();
    std::string path = put(kArchiveMarker + mainHeaderBlock() + block + endBlock());
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    EXPECT_GT(archive.readHeader(), 0);
    EXPECT_FALSE(archive.blockBroken);
    EXPECT_EQ(errorState.resultCode, ExitOk);
    EXPECT_EQ(ui.ui.allText(), "");
  }
}

TEST_F(ArchiveTest, TruncatedHeaderIsAnUnexpectedEnd) {
  std::string whole = simpleArchive(fileEntry("f", "0123456789"));
  // The first cut stops 3 bytes into the file header; the second drops the 7-byte end block and
  // the last 4 of the 10 data bytes, so the header reads whole and the following read hits the
  // end.
  for (size_t cut : {size_t(20 + 3), whole.size() - 7 - 4}) {
    SCOPED_TRACE(cut);
    resetErrors();
    ui.ui.lines.clear();
    std::string path = put(whole.substr(0, cut));
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    int size = archive.readHeader();
    if (size > 0) {  // the file header is whole, its data is cut
      archive.seekToNext();
      size = archive.readHeader();
    }
    EXPECT_EQ(size, 0);
    // A cut archive is damaged: the line names the archive, the code is that of damage.
    EXPECT_NE(ui.ui.allText().find(path + ": Unexpected end of archive"), std::string::npos) << ui.ui.allText();
    EXPECT_EQ(errorState.resultCode, ExitCrc);
    EXPECT_TRUE(archive.blockBroken);
  }
}

TEST_F(ArchiveTest, SubBlockWithBrokenCheckLosesItsName) {
  TestEntry cmt;
  cmt.type = 0x7A;
  cmt.name = "CMT";
  cmt.packed = "text";
  cmt.brokenCheck = true;
  std::string path = put(simpleArchive(entryBlock(cmt)));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  EXPECT_FALSE(archive.hasComment);
  ASSERT_GT(archive.readHeader(), 0);
  EXPECT_STREQ(archive.subHeader.name, "CMT- ???");

  TestEntry longName = cmt;
  longName.name = std::string(1100, 'n');
  path = put(simpleArchive(entryBlock(longName)), "b.kiv");
  ArchiveFile other(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(other.openArchive(path.c_str(), nullptr));
  ASSERT_GT(other.readHeader(), 0);
  EXPECT_EQ(std::strlen(other.subHeader.name), 1023u);
  EXPECT_STREQ(other.subHeader.name + 1018, "- ???");
}

TEST_F(ArchiveTest, NameDecoderForms) {
  struct Case {
    const char* what;
    std::string stored;  // 8-bit name, zero, encoded part
    std::u16string expected;
  } cases[] = {
      {"one plain unit", std::string("a\0\x00\x00\x41", 5), u"A"},
      {"copy three from the 8-bit name", std::string("abcdef\0\x00\xC0\x01", 10), u"abc"},
      {"high byte and two-byte units", std::string("ab\0\x04\x60\x10\x3A\x26", 8), u"\x0410\x263A"},
      {"run with correction", std::string("ab\0\x04\xC0\x80\x01", 7), u"\x0462\x0463"},
      {"flag byte is the last byte", std::string("ab\0\x00\x00", 5), u""},
      {"two-byte unit cut short", std::string("ab\0\x00\x80\x41", 6), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 8-bit name ends at the first zero; the encoded part begins right after it and takes the
    // rest of the stored bytes.
    std::string plain(c.stored.c_str());
    // The buffer is zero-filled and larger than any case.
    uint8_t buffer[4096] = {};
    std::memcpy(buffer, c.stored.data(), c.stored.size());
    WideChar out[1024];
    NameDecoder decoder;
    // For "abcdef\0\x00\xC0\x01" the encoded part starts at offset 7 and is 10 - 6 - 1 = 3 bytes
    // long; the output holds up to 1024 units.
    decoder.decodeName(buffer, buffer + plain.size() + 1, c.stored.size() - plain.size() - 1, out, 1024);
    EXPECT_EQ(wide(out), c.expected);
  }
}

TEST_F(ArchiveTest, UnicodeNamesInFileHeaders) {
  TestEntry compact;
  // Flag 0x0200 marks a Unicode name; the first entry holds an 8-bit name, a zero and an encoded
  // part, the second holds UTF-8 with no zero.
  compact.flags = 0x0200;
  compact.name = std::string("ab\0\x04\x60\x10\x3A\x26", 8);
  TestEntry utf8;
  utf8.flags = 0x0200;
  utf8.name = "x\xF0\x9F\x98\x80.txt";  // U+1F600
  std::string path = put(simpleArchive(entryBlock(compact) + entryBlock(utf8)));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  ASSERT_GT(archive.readHeader(), 0);
  EXPECT_EQ(wide(archive.fileHeader.nameW), u"\x0410\x263A");
  EXPECT_STREQ(archive.fileHeader.name, "ab");
  EXPECT_TRUE(archive.fileHeader.flags & 0x0200);
  archive.seekToNext();
  ASSERT_GT(archive.readHeader(), 0);
  // The character outside the 16-bit range becomes the surrogate pair D83D DE00 in nameW.
  EXPECT_EQ(wide(archive.fileHeader.nameW), u"x\xD83D\xDE00.txt");
}

TEST_F(ArchiveTest, Comments) {
  struct Case {
    const char* what;
    std::string archive;
    bool found;
    std::string text;
  } cases[] = {
      {"stored ANSI", simpleArchive(commentBlock("Setup=a.exe\n")), true, "Setup=a.exe\n"},
      {"UTF-16", simpleArchive(commentBlock(std::string("S\0e\0t\0u\0p\0", 10), true)), true, "Setup"},
      {"UTF-16 cut at a zero unit", simpleArchive(commentBlock(std::string("A\0\0\0B\0", 6), true)), true, "A"},
      {"old-style flag hides the sub-block", simpleArchive(commentBlock("x"), 0x0002), false, ""},
      {"empty comment", simpleArchive(commentBlock("")), false, ""},
      {"encrypted without password", simpleArchive([] {
         TestEntry e;
         e.type = 0x7A;
         e.name = "CMT";
         // Flag 0x0004 marks the comment as encrypted; with no password given, no text is
         // returned.
         e.flags = 0x0004;
         e.packed = std::string(16, 'z');
         return entryBlock(e);
       }()),
       false, ""},
      {"wrong data CRC", simpleArchive([] {
         TestEntry e;
         e.type = 0x7A;
         e.name = "CMT";
         e.packed = "text";
         e.crc = 1;
         return entryBlock(e);
       }()),
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = put(c.archive);
    ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
    ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
    GrowableArray<uint8_t> text;
    EXPECT_EQ(readComment(archive, text), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()), text.size()), c.text);
    }
    // readComment reads on the side and leaves the walk where it was.
    EXPECT_EQ(archive.tell(), 20);  // the position is kept
  }
}

TEST_F(ArchiveTest, VolumeNames) {
  struct Case {
    const char* from;
    bool oldNumbering;
    const char* to;
  } cases[] = {
      {"arc.kiv", true, "arc.k00"},     {"arc.exe", true, "arc.k00"},
      {"arc.sfx", true, "arc.k00"},     {"arc", true, "arc.k00"},
      {"arc.k09", true, "arc.k10"},     {"arc.k99", true, "arc.l00"},
      {"arc.999", true, "arc.A00"},     {"arc.part1.kiv", false, "arc.part2.kiv"},
      {"arc.part9.kiv", false, "arc.part10.kiv"}, {"arc.part1.exe", false, "arc.part2.kiv"},
      {"arc.part01.kiv", false, "arc.part02.kiv"}, {"arc.exe", false, "brc.kiv"},
      // Only the name part changes: folders and drives stay.
      {"C:\\Setup2\\app.exe", false, "C:\\Setup2\\bpp.kiv"},
      {"9dir\\arc.exe", true, "9dir\\arc.k00"},
      {"d.1\\x", true, "d.1\\x.k00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    char name[1024];
    std::strcpy(name, c.from);
    EXPECT_TRUE(nextVolumeName(name, sizeof name, c.oldNumbering));
    EXPECT_STREQ(name, c.to);
  }
  // A name that would grow beyond the buffer fails and stays as it was.
  char full[1024];
  std::memset(full, 'a', 1022);
  full[1022] = 0;
  EXPECT_FALSE(nextVolumeName(full, sizeof full, true));
  EXPECT_EQ(std::strlen(full), 1022u);
}

TEST_F(ArchiveTest, PackedDataStreamCountsAndLimits) {
  std::string data = "0123456789";
  std::string path = put(simpleArchive(fileEntry("f", data)));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  ASSERT_GT(archive.readHeader(), 0);

  PackedDataStream stream;
  stream.report = &installerReport;
  uint8_t memory[6];
  // Unpacked data goes to a 6-byte memory block, so a second 4-byte write cannot fit.
  stream.setUnpackToMemory(memory, sizeof memory);
  stream.setFiles(&archive, nullptr);
  // The packed size caps what readPacked hands out, whatever count is asked for.
  stream.setPackedSize(4);
  // archiveSize is the total shown with progress; progress is the archive position after the bytes
  // read.
  stream.archiveSize = 99;
  unsigned char buffer[32];
  EXPECT_EQ(stream.readPacked(buffer, 32), 4);  // not past this part
  EXPECT_EQ(ui.ui.lastProgress, archive.curBlockPos + 4);
  EXPECT_EQ(ui.ui.lastTotal, 99);
  EXPECT_EQ(stream.readPacked(buffer, 32), 0);
  stream.writeUnpacked(buffer, 4);
  // A write that does not fit the memory left is not stored at all, yet it is still counted in
  // unpackedWritten and in the CRC.
  stream.writeUnpacked(buffer, 4);  // does not fit the rest of the memory: dropped whole
  EXPECT_EQ(stream.unpackedWritten, 8);
  // The running CRC is kept inverted, so it is complemented before comparing.
  EXPECT_EQ(~stream.unpackedCrc, testCrc32("01230123"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory), 4), "0123");
  EXPECT_EQ(stream.memoryLeft, 2u);

  // A negative packed size is treated as nothing left to read.
  stream.setPackedSize(-5);  // never a read with a negative count
  EXPECT_EQ(stream.readPacked(buffer, 32), 0);
  archive.closeFile();
  stream.setPackedSize(4);
  // With the archive closed and bytes still owed, the read reports an error.
  EXPECT_EQ(stream.readPacked(buffer, 32), -1);
}

}  // namespace
