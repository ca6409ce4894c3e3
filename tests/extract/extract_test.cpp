/*
 * Runs extractArchive and testArchive over archives built in memory and checks the files on disk,
 * the exit code and the lines the UI received. The fixture makes the destination the current
 * folder, so relative names land inside it. Cases within a test clear ui.ui.lines and remove the
 * files they check, so an earlier run cannot mask a result. Covered are stored files and folders,
 * damaged headers and data, names that must be kept out, truncation, Unicode and control-character
 * names, passwords and the test command.
 */
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "extract_fixture.h"

namespace {

TEST_F(ExtractTest, StoredFilesFoldersTimesAndAttributes) {
  TestEntry file;
  file.name = "docs\\readme.txt";
  file.packed = "hello world";
  TestEntry readOnly;
  readOnly.name = "ro.txt";
  readOnly.packed = "locked";
  readOnly.attributes = 0x21;
  std::string archive = simpleArchive(folderEntry("empty") + folderEntry("docs") + entryBlock(file) +
                                      entryBlock(readOnly) + fileEntry("a/b/c.bin", std::string("\0\1\2", 3)));
  EXPECT_EQ(run(archive), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("docs/readme.txt"), "hello world");
  EXPECT_EQ(content("a/b/c.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(std::filesystem::is_directory(dest.file("empty")));
  EXPECT_TRUE(saw("Extracting docs\\readme.txt"));

  // 2020-06-15 12:30:10 local time, on files and folders.
  for (const char* name : {"docs/readme.txt", "empty"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(stat(dest.file(name).c_str(), &st), 0);
    // Read through localtime, so the stored time is compared as local time whatever the machine's
    // zone.
    std::tm tm = *std::localtime(&st.st_mtime);
    EXPECT_EQ(tm.tm_year + 1900, 2020);
    EXPECT_EQ(tm.tm_mon + 1, 6);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_EQ(tm.tm_sec, 10);
  }
  struct stat st;
  ASSERT_EQ(stat(dest.file("ro.txt").c_str(), &st), 0);
  // Attributes 0x21 on ro.txt must leave no write bit for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(ExtractTest, DamagedEntriesAndTheExitCode) {
  TestEntry badCheck;
  badCheck.name = "checked.txt";
  badCheck.packed = "still here";
  badCheck.brokenCheck = true;
  TestEntry badCrc;
  badCrc.name = "bad.txt";
  badCrc.packed = "damaged";
  badCrc.crc = 12345;
  TestEntry oldMethod;
  oldMethod.name = "old.bin";
  oldMethod.packed = "xxxx";
  oldMethod.unpackVersion = 20;
  oldMethod.method = 0x33;
  // missing names the file or folder a damaged entry must not leave behind; a null line or missing
  // skips that check, as in the two unknown-block cases that end with ExitOk.
  struct Case {
    const char* what;
    std::string blocks;
    int exitCode;
    const char* line;
    const char* missing;  // not left on disk
  } cases[] = {
      {"header check value", entryBlock(badCheck), ExitCrc, "The file \"checked.txt\" header is corrupt", "checked.txt"},
      {"header check value of a folder", [] {
         // Flags 0x00E0 with attribute 0x10 make this entry a folder, as the case's name says; its
         // header check is broken too.
         TestEntry e;
         e.name = "folder";
         e.flags = 0x00E0;
         e.attributes = 0x10;
         e.brokenCheck = true;
         return entryBlock(e);
       }(),
       ExitCrc, "The file \"folder\" header is corrupt", "folder"},
      {"data CRC", entryBlock(badCrc), ExitCrc, "CRC failed in bad.txt", "bad.txt"},
      {"unknown method", entryBlock(oldMethod), ExitWarning, "Unknown method in old.bin", "old.bin"},
      {"unknown block with data", unknownBlock(0x77, 50), ExitOk, nullptr, nullptr},
      {"old comment and signature types", unknownBlock(0x75, -1), ExitOk, nullptr, nullptr},
  };
  // after.txt is removed before each run, so its content afterwards proves the block before it did
  // not stop the walk.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ui.lines.clear();
    std::filesystem::remove(dest.file("after.txt"));
    int code = run(simpleArchive(c.blocks + fileEntry("after.txt", "next file")));
    EXPECT_EQ(code, c.exitCode) << ui.ui.allText();
    if (c.line) {
      EXPECT_TRUE(saw(c.line)) << ui.ui.allText();
    }
    if (c.missing) {
      EXPECT_FALSE(exists(c.missing));
    }
    EXPECT_EQ(content("after.txt"), "next file");  // later files are still extracted
  }
}

// Any field of a header that fails its check may be the damaged one, the name above all: such an
// entry is named in its message and never created, under no name at all.
TEST_F(ExtractTest, DamagedFileHeaderCreatesNothing) {
  TestEntry e;
  e.name = "dest\\>ub\\b.txt";  // what a flipped bit made of dest\sub\b.txt
  e.packed = "data";
  e.brokenCheck = true;
  // The check failure alone keeps the entry out: the message quotes its stored name, no folder >ub
  // is made, and the later dest\a.txt still lands.
  EXPECT_EQ(run(simpleArchive(entryBlock(e) + fileEntry("dest\\a.txt", "a"))), ExitCrc) << ui.ui.allText();
  EXPECT_TRUE(saw("The file \"dest\\>ub\\b.txt\" header is corrupt")) << ui.ui.allText();
  EXPECT_FALSE(saw("Extracting dest\\>ub")) << ui.ui.allText();
  EXPECT_FALSE(exists("dest/>ub"));
  EXPECT_EQ(content("dest/a.txt"), "a");
}

// A damaged block of another type ends the walk with an error: its extent is unknown.
TEST_F(ExtractTest, DamagedBlockOfAnyTypeStopsWithAnError) {
  std::string file = fileEntry("b.txt", "b");
  file[2] = 0x75;  // a file header whose type byte was hit
  // a.txt, before the damage, is kept and b.txt never appears; testArchive on the same module ends
  // with the same ExitCrc.
  EXPECT_EQ(run(simpleArchive(fileEntry("a.txt", "a") + file + fileEntry("c.txt", "c"))), ExitCrc);
  EXPECT_TRUE(saw("header is corrupt")) << ui.ui.allText();
  EXPECT_EQ(content("a.txt"), "a");
  EXPECT_FALSE(exists("b.txt"));
  EXPECT_EQ(testArchive(modules.file("setup.exe").c_str(), nullptr), ExitCrc);
}

TEST_F(ExtractTest, NothingToExtract) {
  // Names the installer keeps for itself, and names too long for any system, are left out with a
  // line that says so.
  const std::string reserved = "is not extracted: names starting with __kiv_ are kept";
  struct Case {
    const char* what;
    std::string archive;
    std::string line;  // empty: no line at all
  } cases[] = {
      {"only a comment", simpleArchive(commentBlock("Title=x")), ""},
      {"only a reserved name", simpleArchive(fileEntry("dir\\__KIV_x.txt", "hidden")), "dir\\__KIV_x.txt " + reserved},
      {"entry after an authenticity block", simpleArchive(unknownBlock(0x79, 0) + fileEntry("late.txt", "x")), ""},
      {"version-numbered entry", simpleArchive(fileEntry("v.txt;2", "x", 0x0800)), ""},
      {"reserved 8-bit name behind a Unicode one", simpleArchive([] {
         TestEntry e;
         // The 8-bit part starts with the reserved prefix while the wide part reads ok.txt; the
         // line names __kiv_a, so the reserved check goes by the 8-bit name and ok.txt is not
         // created either.
         e.flags = 0x0200;
         e.name = std::string("__kiv_a\0\0\0ok.t\0xt", 17);  // wide name "ok.txt"
         e.packed = "x";
         return entryBlock(e);
       }()), "__kiv_a " + reserved},
      {"name of 1024 bytes", simpleArchive(fileEntry(std::string(1030, 'n'), "long")),
       "A name of 1024 bytes or more is not extracted: nnnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ui.lines.clear();
    // Every case ends with ExitWarning because nothing is extracted; an empty expected line
    // requires the UI to have received no line at all.
    EXPECT_EQ(run(c.archive), ExitWarning);
    if (c.line.empty()) EXPECT_TRUE(ui.ui.lines.empty()) << ui.ui.allText();
    else EXPECT_TRUE(saw(c.line)) << ui.ui.allText();
  }
  // No case may leave its name on disk: dir from the upper-case __KIV_ name, late.txt after the
  // authenticity block, ok.txt from the wide name.
  EXPECT_FALSE(exists("dir"));
  EXPECT_FALSE(exists("late.txt"));
  EXPECT_FALSE(exists("ok.txt"));
}

TEST_F(ExtractTest, DamagedMainHeaderIsAWarning) {
  std::string archive = kArchiveMarker + mainHeaderBlock(0, true) + fileEntry("f.txt", "f") + endBlock();
  // The corrupt main header only warns; f.txt after it is still extracted.
  EXPECT_EQ(run(archive), ExitWarning);
  EXPECT_TRUE(saw("The archive header is corrupt"));
  EXPECT_EQ(content("f.txt"), "f");
}

TEST_F(ExtractTest, SolidArchiveDecodesWhatItDoesNotWrite) {
  std::string blocks = fileEntry("__kiv_setup.ini", "hidden") + fileEntry("one.txt", "1", 0x0010);
  // The reserved first entry is decoded ("Skipping") but not written, so one.txt, flagged 0x0010
  // in an archive flagged 0x0008, still decodes; the left-out name makes the run a warning.
  EXPECT_EQ(run(simpleArchive(blocks, 0x0008)), ExitWarning) << ui.ui.allText();
  EXPECT_TRUE(saw("Skipping __kiv_setup.ini"));
  EXPECT_TRUE(saw("__kiv_setup.ini is not extracted"));
  EXPECT_FALSE(exists("__kiv_setup.ini"));
  EXPECT_EQ(content("one.txt"), "1");
}

TEST_F(ExtractTest, NamesStayInsideTheDestination) {
  struct Case {
    const char* stored;
    const char* landsAt;
  } cases[] = {
      {"..\\..\\escape1.txt", "escape1.txt"},
      {"a\\..\\..\\escape2.txt", "escape2.txt"},
      {"C:\\dir\\escape3.txt", "dir/escape3.txt"},
      {"\\\\server\\share\\dir\\escape4.txt", "dir/escape4.txt"},
      {"/abs/escape5.txt", "abs/escape5.txt"},
      {"C:..\\escape6.txt", "escape6.txt"},
  };
  std::string blocks;
  // Each entry's content is its expected landing path, so reading it back there shows which stored
  // name went where: "C:\dir\escape3.txt" loses its drive and lands at dir/escape3.txt,
  // "a\..\..\escape2.txt" at escape2.txt.
  for (const Case& c : cases) blocks += fileEntry(c.stored, c.landsAt);
  TestEntry parent;
  parent.flags = 0x0200 | 0x00E0;
  parent.attributes = 0x10;
  parent.name = std::string("..\0\x00\x00..", 6);  // a Unicode folder name ".."
  blocks += entryBlock(parent);
  // The exit code is not checked; only where files land and that none reaches the destination's
  // parent.
  run(simpleArchive(blocks));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(content(c.landsAt), c.landsAt);
  }
  std::filesystem::path outside = std::filesystem::path(dest.path()).parent_path();
  for (const char* name : {"escape1.txt", "escape2.txt", "escape6.txt"})
    EXPECT_FALSE(std::filesystem::exists(outside / name));
}

TEST_F(ExtractTest, TruncatedArchiveLeavesNoPartialFile) {
  std::string whole = simpleArchive(fileEntry("first.txt", "complete") + fileEntry("big.bin", std::string(5000, 'b')));
  // Dropping the last 1007 bytes cuts into big.bin's 5000 bytes of data; the run reports the early
  // end and the CRC failure, leaves no big.bin and keeps first.txt.
  std::string cut = whole.substr(0, whole.size() - 7 - 1000);
  EXPECT_EQ(run(cut), ExitCrc) << ui.ui.allText();
  EXPECT_TRUE(saw("Unexpected end of archive"));
  EXPECT_TRUE(saw("CRC failed in big.bin"));
  EXPECT_FALSE(exists("big.bin"));
  EXPECT_EQ(content("first.txt"), "complete");
}

TEST_F(ExtractTest, DataEndingEarlyIsCutToTheBytesProduced) {
  TestEntry shortData;
  shortData.name = "short.txt";
  shortData.packed = "abcd";
  shortData.unpackedSize = 4000;  // declared larger than the data; the CRC covers the 4 bytes
  // The run ends with ExitOk and a 4-byte file: the CRC over the 4 bytes produced passes, and the
  // declared 4000 does not pad the file.
  EXPECT_EQ(run(simpleArchive(entryBlock(shortData))), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("short.txt"), "abcd");
}

TEST_F(ExtractTest, LargeSizeFieldsAndUnicodeNames) {
  TestEntry large;
  large.name = "large.txt";
  large.packed = "sixty-four";
  large.flags = 0x0100;
  TestEntry compact;
  compact.flags = 0x0200;
  compact.name = std::string("ab.txt\0\x04\x6C\x10\x3A\x26\x02", 13);  // U+0410 U+263A then ".txt"
  compact.packed = "compact";
  TestEntry utf8;
  utf8.flags = 0x0200;
  utf8.name = "smile\xF0\x9F\x98\x80.txt";
  utf8.packed = "utf8";
  EXPECT_EQ(run(simpleArchive(entryBlock(large) + entryBlock(compact) + entryBlock(utf8))), ExitOk)
      << ui.ui.allText();
  EXPECT_EQ(content("large.txt"), "sixty-four");
  // The compact name's wide characters are written as UTF-8 on disk, so the file is opened under
  // that UTF-8 name.
  EXPECT_EQ(contentU8("\xD0\x90\xE2\x98\xBA.txt"), "compact");
  EXPECT_EQ(contentU8("smile\xF0\x9F\x98\x80.txt"), "utf8");
}

// A control character in a stored name: the 8-bit form, the UTF-8 form and the compact form
// (its 8-bit part has '_' where the character has no byte) all give the same name on disk, the
// one Windows can create; DEL is a valid name character and stays. No line shown carries one.
TEST_F(ExtractTest, ControlCharactersInNames) {
  struct Case {
    const char* form;
    uint16_t flags;
    std::string stored;
    std::string onDisk;
    std::string shown;  // in the "Extracting" line; empty: not compared (non-ASCII differs on Windows)
  };
  const std::string compactTail("\0\x00\x00" "a\x01" "b.\x00txt", 11);  // "a\x01b.txt", unit by unit
  const Case cases[] = {
      {"8-bit", 0, "a\x01" "b.txt", "a_b.txt", "a_b.txt"},
      {"8-bit ESC", 0, "e\x1b[2Jf.txt", "e_[2Jf.txt", "e_[2Jf.txt"},
      {"8-bit DEL", 0, "d\x7f" "el.txt", "d\x7f" "el.txt", "d?el.txt"},
      {"UTF-8", 0x0200, "u\x01" "\xC3\xA9\x1f.txt", "u_\xC3\xA9_.txt", ""},
      {"UTF-8 ESC", 0x0200, "v\x1b]0;x\x07.txt", "v_]0;x_.txt", "v_]0;x_.txt"},
      {"UTF-8 DEL and C1", 0x0200, "w\x7f\xC2\x9B.txt", "w\x7f\xC2\x9B.txt", ""},
      {"compact", 0x0200, "a_b.txt" + compactTail, "a_b.txt", "a_b.txt"},
  };
  installerState.overwriteAll = true;  // the 8-bit and the compact case write the same name
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    ui.ui.lines.clear();
    TestEntry e;
    e.flags = c.flags;
    e.name = c.stored;
    e.packed = c.form;
    EXPECT_EQ(run(simpleArchive(entryBlock(e))), ExitOk) << ui.ui.allText();
    EXPECT_EQ(contentU8(c.onDisk), c.form);
    if (!c.shown.empty()) {
      EXPECT_TRUE(saw("Extracting " + c.shown)) << ui.ui.allText();
    }
    std::string all = ui.ui.allText();
    // No UI line may carry a control character other than newline, nor DEL; DEL in a name is shown
    // as '?', as the 8-bit DEL case expects.
    for (char ch : all) EXPECT_FALSE((uint8_t(ch) < 0x20 && ch != '\n') || ch == 0x7F) << all;
    // The C1 character U+009B, in its UTF-8 form, must not reach the UI either.
    EXPECT_EQ(all.find("\xC2\x9B"), std::string::npos) << all;
  }
}

TEST_F(ExtractTest, PasswordPromptWithoutAPassword) {
  TestEntry secret;
  secret.name = "secret.txt";
  secret.flags = 0x0004;
  secret.packed = std::string(16, 's');
  std::string archive = simpleArchive(fileEntry("plain.txt", "p") + entryBlock(secret) + fileEntry("z.txt", "z"));
  ui.ui.passwordAnswers = {""};  // OK with an empty password
  int errorsBefore = errorMessageCount;
  EXPECT_EQ(run(archive), ExitWarning);
  EXPECT_TRUE(saw("Wrong password for secret.txt"));
  // An empty password gives a warning, two error messages and an early stop: z.txt, after the
  // encrypted entry, is never reached.
  EXPECT_EQ(errorMessageCount - errorsBefore, 2);
  EXPECT_FALSE(exists("z.txt"));  // the rest of the archive is not processed

  ui.ui.lines.clear();
  std::filesystem::remove(dest.file("plain.txt"));
  ui.ui.passwordAnswers = {"\x18"};  // Cancel: the run's cancel decides the code
  // Cancelling at the prompt leaves ExitOk as the code and sets runState to CancelRequested.
  EXPECT_EQ(run(archive), ExitOk);
  EXPECT_EQ(installerState.runState, CancelRequested);
}

}  // namespace

namespace {

TEST_F(ExtractTest, TestCommandChecksWithoutWriting) {
  TestEntry bad;
  bad.name = "bad.txt";
  bad.packed = "damaged";
  bad.crc = 1;
  std::string good = simpleArchive(folderEntry("dir") + fileEntry("dir\\ok.txt", "fine"));
  std::string damaged = simpleArchive(fileEntry("ok.txt", "fine") + entryBlock(bad));
  // An empty stub writes the archive with no module in front; testArchive checks both archives,
  // and the empty destination afterwards shows it writes nothing, not even dir.
  EXPECT_EQ(testArchive(putModule(good, "good.kiv", "").c_str(), nullptr), ExitOk) << ui.ui.allText();
  EXPECT_EQ(testArchive(putModule(damaged, "bad.kiv", "").c_str(), nullptr), ExitCrc);
  EXPECT_TRUE(saw("CRC failed in bad.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(dest.path()));
}

}  // namespace
