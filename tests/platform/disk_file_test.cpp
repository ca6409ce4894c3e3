/*
 * Runs DiskFile against the real file system. Write, read and close failures are injected through
 * the global diskFaults hooks, and the user's answers come from scripted message boxes or a
 * RecordingReport. The tests cover how a write retries or fails with a kept status, and when a
 * created file is deleted instead of kept. They also check the global openFilesTable as files open
 * and close, and that the position and length DiskFile keeps agree with the system's. The hooks
 * and their counters are globals shared by every test, so each test that installs a hook holds a
 * FaultReset to clear them on exit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installer/errors.h"
#include "installer/installer_channel.h"
#include "platform/disk_file.h"
#include "platform/disk_io.h"
#include "platform/file_system.h"
#include "recording_report.h"
#include "test_paths.h"

namespace {
std::string contentOf(const std::string& name) { return readWholeFile(onDisk(name).string()); }

// The first write fails after `partialBytes` bytes; later writes go through.
int64_t partialBytes = 0;
int failuresLeft = 0;
// Each call while failuresLeft is above zero uses up one failure and claims a short write of
// partialBytes. Once the count reaches zero it returns -1, the unfaulted case.
int64_t failingWrite(const DiskFile&, size_t) {
  if (failuresLeft == 0) return -1;
  failuresLeft--;
  return partialBytes;
}
// Return true on every call, so each read or close made while one of them is installed fails.
bool failingRead(const DiskFile&) { return true; }
bool failingClose(const DiskFile&) { return true; }

class FaultReset {
 public:
  // Clears every hook when the test's scope ends, including the early return of a failed ASSERT,
  // so no fault carries into later tests.
  ~FaultReset() { diskFaults = DiskFaults(); }
};

// Counts the non-null slots of the global openFilesTable, which is where DiskFile lists its open
// files.
int openTableEntries() {
  int n = 0;
  for (DiskFile* entry : openFilesTable)
    if (entry) n++;
  return n;
}
}  // namespace

TEST(DiskFile, WriteRetryRewritesThePartialWrite) {
  TempDir tmp;
  ScopedUi ui;
  FaultReset reset;
  std::string name = inTemp(tmp, "out.bin");
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 26);
  {
    InstallerReport report;  // the retry is the installer's message box
    DiskFile file;
    file.report = &report;
    ASSERT_TRUE(file.createFile(name.c_str()));
    file.writeData("HEAD", 4);
    // The hook goes in only after "HEAD" is written, so just the data write is faulted: once, with
    // 300 bytes claimed.
    diskFaults.writeFault = failingWrite;
    partialBytes = 300;
    failuresLeft = 1;
    ui.ui.messageBoxAnswers = {true};  // Retry
    file.writeData(data.data(), data.size());
    EXPECT_EQ(ui.ui.messageBoxes, 1);
    // The position is 4 + 1000 and the content is exactly "HEAD" plus the data. So the retry
    // rewrote the 300 partial bytes instead of appending after them.
    EXPECT_EQ(file.tell(), 1004);
    ASSERT_TRUE(file.closeFile());
  }
  EXPECT_EQ(contentOf(name), "HEAD" + data);
  EXPECT_EQ(errorState.resultCode, ExitOk);
}

TEST(DiskFile, NewFileIsDeletedWithItsObjectOpenedFileOnlyClosed) {
  TempDir tmp;
  std::string made = inTemp(tmp, "made.bin"), kept = inTemp(tmp, "kept.bin"), closed = inTemp(tmp, "closed.bin");
  {
    DiskFile file;
    ASSERT_TRUE(file.createFile(made.c_str()));
    file.writeData("abc", 3);
    EXPECT_TRUE(existsOnDisk(made));
  }
  // The created file was never closed and allowDelete was left set, so destroying the object
  // deleted it.
  EXPECT_FALSE(existsOnDisk(made));
  writeWholeFile(onDisk(kept).string(), "keep me");
  {
    DiskFile file;
    ASSERT_TRUE(file.openFile(kept.c_str(), nullptr, false, true));
    // A file that was opened rather than created is not new, so its object leaves the file on disk
    // when destroyed.
    EXPECT_FALSE(file.newFile);
  }
  EXPECT_EQ(contentOf(kept), "keep me");
  {
    DiskFile file;
    ASSERT_TRUE(file.createFile(closed.c_str()));
    file.writeData("done", 4);
    ASSERT_TRUE(file.closeFile());
  }
  EXPECT_EQ(contentOf(closed), "done");
  {
    DiskFile file;
    ASSERT_TRUE(file.createFile(made.c_str()));
    file.allowDelete = false;  // never deleted, but still closed and unlisted
  }
  EXPECT_TRUE(existsOnDisk(made));
  // Every object in this test is gone or closed, and none of them is still listed.
  EXPECT_EQ(openTableEntries(), 0);
}

TEST(DiskFile, OpenAndCreateFailures) {
  TempDir tmp;
  ScopedUi ui;
  resetErrors();
  InstallerReport report;
  DiskFile file;
  file.report = &report;
  std::string present = inTemp(tmp, "present.txt");
  writeWholeFile(onDisk(present).string(), "12345");
  ASSERT_TRUE(file.openFile(present.c_str()));
  ASSERT_TRUE(file.closeFile());
  EXPECT_FALSE(file.openFile(inTemp(tmp, "absent").c_str()));
  EXPECT_STREQ(file.name, present.c_str());  // names stay as they were
  EXPECT_FALSE(file.openFile(tmp.path().c_str()));  // a folder is no file
  // openOrReport on a missing file returns false but leaves resultCode at ExitOk, whereas the
  // failed createOrReport below sets ExitCreate. Both messages still reach the UI text.
  EXPECT_FALSE(file.openOrReport(inTemp(tmp, "absent").c_str()));
  EXPECT_EQ(errorState.resultCode, ExitOk);
  std::string bad = inTemp(tmp, "no\\such\\folder.txt");
  EXPECT_FALSE(file.createOrReport(bad.c_str()));
  EXPECT_STREQ(file.name, bad.c_str());  // a create stores the names even when it fails
  EXPECT_TRUE(file.newFile);
  EXPECT_EQ(errorState.resultCode, ExitCreate);
  std::string all = ui.ui.allText();
  EXPECT_NE(all.find("Cannot open " + inTemp(tmp, "absent")), std::string::npos) << all;
  EXPECT_NE(all.find("Cannot create " + bad), std::string::npos) << all;
  // Cleared again so that ExitCreate does not carry into later tests.
  resetErrors();
}

TEST(DiskFile, WideNameReachesTheSystemOnTheNtFamily) {
  TempDir tmp;
  std::string ansi = inTemp(tmp, "ansi.txt");
  std::u16string wide = std::filesystem::u8path(tmp.path()).u16string() + u"\\w\u00e9de.txt";
  {
    DiskFile file;
    ASSERT_TRUE(file.createFile(ansi.c_str(), reinterpret_cast<const WideChar*>(wide.c_str())));
    file.writeData("x", 1);
    file.closeFile();
  }
  // A nonzero NT major version means the wide name is the one used and the ANSI name is never
  // created; zero means only the ANSI name is.
  if (ntMajorVersion() != 0) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide)));
    EXPECT_FALSE(existsOnDisk(ansi));
  } else {
    EXPECT_TRUE(existsOnDisk(ansi));  // Linux: the ANSI (UTF-8) name is the one used
  }
  // Without an ANSI name the converted wide one is stored and used.
#ifndef _WIN32
  std::string expectName = tmp.path() + "\\only\xC3\xA9.txt";
#endif
  std::u16string onlyWide = std::filesystem::u8path(tmp.path()).u16string() + u"\\only\u00e9.txt";
  DiskFile file;
  ASSERT_TRUE(file.createFile(nullptr, reinterpret_cast<const WideChar*>(onlyWide.c_str())));
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(onlyWide)));
#else
  // With a null ANSI name, the wide name converted to UTF-8 becomes file.name. The character
  // written as u00e9 turns into its two-byte UTF-8 form.
  EXPECT_STREQ(file.name, expectName.c_str());
  EXPECT_TRUE(existsOnDisk(expectName));
#endif
  ASSERT_TRUE(file.closeFile());
}

TEST(DiskFile, OpenFilesTableHolds256) {
  TempDir tmp;
  ASSERT_EQ(openTableEntries(), 0);
  std::vector<std::unique_ptr<DiskFile>> files;
  // 257 creates, one more than the table holds. The last create still succeeds, but its file is
  // not listed.
  for (int i = 0; i < 257; i++) {
    files.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(files.back()->createFile(inTemp(tmp, "f" + std::to_string(i)).c_str())) << i;
  }
  EXPECT_EQ(openTableEntries(), 256);
  EXPECT_EQ(openFilesTable[255], files[255].get());
  // closeAllFiles reaches only the listed files. Being newly created, they are closed and deleted,
  // while files[256] stays open and on disk.
  EXPECT_TRUE(closeAllFiles());
  EXPECT_EQ(openTableEntries(), 0);
  for (int i = 0; i < 256; i++) {
    EXPECT_FALSE(files[size_t(i)]->isOpen());
    EXPECT_FALSE(existsOnDisk(inTemp(tmp, "f" + std::to_string(i)))) << i;
  }
  // The file beyond the table is neither closed nor deleted.
  EXPECT_TRUE(files[256]->isOpen());
  EXPECT_TRUE(existsOnDisk(inTemp(tmp, "f256")));
  files[256]->closeFile();
  // A freed entry is taken again.
  DiskFile again;
  ASSERT_TRUE(again.openFile(inTemp(tmp, "f256").c_str()));
  // The next open takes the first free slot, index 0.
  EXPECT_EQ(openFilesTable[0], &again);
  EXPECT_TRUE(again.closeFile());
  EXPECT_EQ(openFilesTable[0], nullptr);
}

TEST(DiskFile, SeekingTellingAndLength) {
  TempDir tmp;
  std::string name = inTemp(tmp, "seek.bin");
  DiskFile file;
  ASSERT_TRUE(file.createFile(name.c_str()));
  file.writeData("0123456789ABCDEFGHIJ", 20);
  file.seekTo(15);
  ASSERT_TRUE(file.seekRaw(-7, SeekCurrent));
  // 15 - 7 = 8.
  EXPECT_EQ(file.tell(), 8);
  ASSERT_TRUE(file.seekRaw(-7, SeekEnd));
  EXPECT_EQ(file.tell(), 13);
  // 20 - 7 = 13, and index 13 of the written text is 'D'.
  EXPECT_EQ(file.readFileByte(), 'D');
  file.seekTo(4);
  EXPECT_EQ(file.fileLength(), 20);
  EXPECT_EQ(file.tell(), 4);  // the length leaves the position alone
  // 30 back from a 20-byte end would fall before the start, so the seek is refused.
  EXPECT_FALSE(file.seekRaw(-30, SeekEnd));
  file.seekTo(0, SeekEnd);
  // At the end readFileByte gives 0, and readData gives a count of 0.
  EXPECT_EQ(file.readFileByte(), 0);  // end of file
  char buffer[8];
  EXPECT_EQ(file.readData(buffer, sizeof buffer), 0);
  ASSERT_TRUE(file.closeFile());

  // closeCount counts every closeFile call, including one on a file that is already closed.
  uint32_t count = file.closeCount;
  EXPECT_TRUE(file.seekRaw(5, SeekBegin));  // closed: nothing to do
  EXPECT_TRUE(file.closeFile());            // nothing to close, still counted
  EXPECT_EQ(file.closeCount, count + 1);
}

// The position and length a file keeps for itself always agree with the system's, whatever mix of
// reads, seeks, failed reads and writes came before.
TEST(DiskFile, KeptPositionFollowsTheSystem) {
  TempDir tmp;
  FaultReset reset;
  std::string name = inTemp(tmp, "walk.bin");
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7);
  writeWholeFile(onDisk(name).string(), data);
  auto systemPosition = [](DiskFile& f) {
    int64_t at = -1;
    EXPECT_TRUE(ioSeek(f.handle, 0, SeekCurrent, &at));
    return at;
  };
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "created" : "opened");
    DiskFile file;
    if (created) {
      ASSERT_TRUE(file.createFile(inTemp(tmp, "made.bin").c_str()));
      file.writeData(data.data(), data.size());
      file.seekTo(0);
    } else {
      ASSERT_TRUE(file.openFile(name.c_str()));
    }
    uint32_t seed = 5;
    char buffer[300];
    for (int step = 0; step < 400; step++) {
      // A linear congruential step from a fixed seed, so all 400 steps repeat identically on every
      // run.
      seed = seed * 1103515245u + 12345u;
      uint32_t v = seed >> 8;
      switch (v % 6) {
        case 0: file.readData(buffer, v % 300); break;
        // Targets up to 5999 can lie past the 5000-byte end, which the later checks must also
        // survive.
        case 1: file.seekTo(int64_t(v % 6000)); break;
        case 2: file.seekTo(file.tell()); break;
        // Always 1 to 50 bytes back from the end, so inside the file.
        case 3: file.seekRaw(-int64_t(v % 50) - 1, SeekEnd); break;
        case 4:
          // The hook is installed for this one read only; the read must report -1 and is then
          // unhooked.
          diskFaults.readFault = failingRead;
          EXPECT_EQ(file.readData(buffer, 10), -1);
          diskFaults.readFault = nullptr;
          break;
        case 5: EXPECT_EQ(file.fileLength(), 5000); break;
      }
      // After every step the kept position must equal what ioSeek reports as the system's current
      // position.
      ASSERT_EQ(file.tell(), systemPosition(file)) << "step " << step;
      int64_t at = file.tell();
      // A one-byte read at that position must return the matching byte of `data`. It also advances
      // the position by one before the next step.
      if (at < 5000 && file.readData(buffer, 1) == 1) {
        ASSERT_EQ(buffer[0], data[size_t(at)]) << "step " << step;
      }
    }
    ASSERT_TRUE(file.closeFile());
  }
}

TEST(DiskFile, SavedPositionRestoresUnlessTheFileWasClosed) {
  TempDir tmp;
  std::string name = inTemp(tmp, "saved.bin");
  writeWholeFile(onDisk(name).string(), std::string(64, 'q'));
  DiskFile file;
  ASSERT_TRUE(file.openFile(name.c_str()));
  file.seekTo(10);
  {
    SavedPosition saved(file);
    file.seekTo(40);
  }
  // Leaving the scope seeks back to the saved 10.
  EXPECT_EQ(file.tell(), 10);
  {
    SavedPosition saved(file);
    file.closeFile();  // for instance a volume switch
    ASSERT_TRUE(file.openFile(name.c_str()));
    file.seekTo(3);
  }
  // After a close and reopen under it, the saved position is not restored, so the file stays at 3.
  EXPECT_EQ(file.tell(), 3);
}

TEST(DiskFile, ShortOutputIsCutAtTheBytesWritten) {
  TempDir tmp;
  std::string name = inTemp(tmp, "short.bin");
  DiskFile file;
  ASSERT_TRUE(file.createFile(name.c_str()));
  file.preallocate(1000);
  // Preallocating sets the length to 1000 without moving the position.
  EXPECT_EQ(file.fileLength(), 1000);
  EXPECT_EQ(file.tell(), 0);
  file.writeData("partial", 7);
  // Cuts the file at the current position, 7, dropping the rest of the 1000 preallocated bytes.
  ASSERT_TRUE(file.truncateHere());
  ASSERT_TRUE(file.closeFile());
  EXPECT_EQ(contentOf(name), "partial");
}

TEST(DiskFile, DevicesAndTimes) {
  TempDir tmp;
  DiskFile device;
#ifdef _WIN32
  ASSERT_TRUE(device.openFile("NUL"));
#else
  ASSERT_TRUE(device.openFile("/dev/null"));
#endif
  EXPECT_TRUE(device.isDevice());
  device.closeFile();
  // Once closed, the file is no longer reported as a device.
  EXPECT_FALSE(device.isDevice());

  std::string name = inTemp(tmp, "timed.bin");
  DiskFile file;
  ASSERT_TRUE(file.createFile(name.c_str()));
  EXPECT_FALSE(file.isDevice());
  LocalTime when;
  when.year = 2015, when.month = 6, when.day = 7, when.hour = 8, when.minute = 9, when.second = 11;
  when.subSecond = 5000000;
  LocalTime unset;
  file.setOpenFileTimes(&when, &unset, nullptr);
  ASSERT_TRUE(file.closeFile());
  // Attributes are set by name after the close; the final call clears read-only again so the
  // temporary folder can be removed.
  ASSERT_TRUE(file.setFileAttributes(kAttrReadOnly));
  FoundFile found;
  ASSERT_TRUE(findSingle(name.c_str(), nullptr, found));
  EXPECT_TRUE(sameTime(found.mtime, when));
  EXPECT_NE(found.attributes & kAttrReadOnly, 0u);
  ASSERT_TRUE(file.setFileAttributes(0));
}

// Failures that stop the work: the file keeps the status the caller returns, the report has the
// line, and an output file that was being written does not stay behind (the input file does).
TEST(DiskFile, FailuresAreSaidKeptAndLeaveNoOutputBehind) {
  FaultReset reset;
  TempDir tmp;
  std::string output = inTemp(tmp, "half.bin"), input = inTemp(tmp, "input.bin");
  writeWholeFile(onDisk(input).string(), "archive");
  {
    RecordingReport report;  // declines the retry, as Cancel does
    DiskFile archive;
    archive.openFile(input.c_str());
    DiskFile out;
    out.report = &report;
    out.createFile(output.c_str());
    EXPECT_TRUE(out.writeData("first part", 10));
    diskFaults.writeFault = failingWrite;
    partialBytes = 3;
    failuresLeft = 1;
    // One failure of 3 bytes, and the report declines the retry. So the write returns false and
    // the file keeps Status::Write.
    EXPECT_FALSE(out.writeData("second part", 11));
    EXPECT_EQ(out.failure, Status::Write);
    EXPECT_FALSE(out.writeData("more", 4));  // nothing more after the failure
    EXPECT_NE(report.lines.find("Write error in the file "), std::string::npos) << report.lines;
    EXPECT_NE(report.lines.find("half.bin"), std::string::npos) << report.lines;
  }
  // Leaving the block deletes the half-written output, while the opened input keeps its content.
  EXPECT_FALSE(existsOnDisk(output));
  EXPECT_EQ(contentOf(input), "archive");
  // Cleared between the parts so that the next block starts without hooks.
  diskFaults = DiskFaults();

  {
    RecordingReport report;
    DiskFile archive;
    archive.report = &report;
    archive.openFile(input.c_str());
    DiskFile out;
    out.createFile(output.c_str());
    out.writeData("partial", 7);
    diskFaults.readFault = failingRead;
    char buffer[16];
    EXPECT_EQ(archive.readData(buffer, sizeof buffer), -1);
    // A read failure is kept as Status::Fatal, not Write. The message goes to the archive's
    // report, yet the output, which has no report, is still deleted when its object goes.
    EXPECT_EQ(archive.failure, Status::Fatal);
    EXPECT_NE(report.lines.find("Read error in the file "), std::string::npos) << report.lines;
  }
  EXPECT_FALSE(existsOnDisk(output));
  EXPECT_EQ(contentOf(input), "archive");
  diskFaults = DiskFaults();

  {
    RecordingReport report;
    DiskFile out;
    out.report = &report;
    out.createFile(output.c_str());
    out.writeData("all the data", 12);
    diskFaults.closeFault = failingClose;
    EXPECT_FALSE(out.closeFile());
    EXPECT_EQ(out.failure, Status::Fatal);
    EXPECT_EQ(report.lines, "File close error\n");
    // A failed close still leaves the file closed, keeps Status::Fatal and writes only the close
    // message.
    EXPECT_FALSE(existsOnDisk(output));  // at once, not only when the object goes
  }
}

TEST(DiskFile, WithoutAReportFailuresAreOnlyKept) {
  TempDir tmp;
  FaultReset reset;
  std::string input = inTemp(tmp, "input.bin");
  writeWholeFile(onDisk(input).string(), "archive");
  DiskFile archive;
  ASSERT_TRUE(archive.openFile(input.c_str()));
  diskFaults.readFault = failingRead;
  char buffer[4];
  EXPECT_EQ(archive.readData(buffer, sizeof buffer), -1);
  diskFaults.writeFault = failingWrite;
  failuresLeft = 1;
  partialBytes = 0;
  // This file has no report, so the write fails at once, with no message box to answer.
  EXPECT_FALSE(archive.writeData("x", 1));  // returns without a prompt
  diskFaults = DiskFaults();
  // With the hooks cleared, the close succeeds despite the earlier failures.
  EXPECT_TRUE(archive.closeFile());
}

#ifndef _WIN32
TEST(DiskFile, FailedLargeDeviceReadIsRetriedWith20000Bytes) {
  FaultReset reset;
  static int calls = 0;
  calls = 0;
  // Captures nothing, so the counter has to be static; it is reset before each read to fault that
  // read's first call again.
  diskFaults.readFault = [](const DiskFile&) { return calls++ == 0; };  // only the first read fails
  DiskFile device;
  ASSERT_TRUE(device.openFile("/dev/zero"));
  std::vector<char> buffer(65536);
  // A 65536-byte request that fails once is retried with 20000 bytes, which /dev/zero fills.
  EXPECT_EQ(device.readDirect(buffer.data(), buffer.size()), 20000);
  calls = 0;
  // A request of exactly 20000 bytes is not retried, so its first failure returns -1.
  EXPECT_EQ(device.readDirect(buffer.data(), 20000), -1);  // not above 20000: no second try
  device.closeFile();
}
#endif
