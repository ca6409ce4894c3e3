/*
 * Exercises the file-system layer against a temp folder: folder creation, attributes, deletion,
 * setting times, directory scans, single lookups and full paths. Paths are written with
 * backslashes through inTemp and checked on the real disk through onDisk. Most calls take an ANSI
 * name with an optional wide name, which is null here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/disk_file.h"
#include "platform/file_system.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
// Creates or overwrites a file holding data, and fails the calling test if the file cannot be
// created.
void touch(const std::string& name, const std::string& data = "x") {
  DiskFile file;
  ASSERT_TRUE(file.createFile(name.c_str()));
  file.writeData(data.data(), data.size());
  file.closeFile();
}

LocalTime dayAt(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  return t;
}
}  // namespace

// skipLast treats the final component as a file name and leaves it uncreated; a trailing backslash
// adds no empty level.
TEST(Folders, MakeFolderPathCreatesEveryLevel) {
  TempDir tmp;
  struct Case {
    const char* path;
    bool skipLast;
    const char* mustExist;
    const char* mustNotExist;
  } cases[] = {
      {"a\\b\\c", false, "a\\b\\c", nullptr},
      {"d\\e\\", false, "d\\e", nullptr},
      {"f\\g\\file.txt", true, "f\\g", "f\\g\\file.txt"},
      {"h\\i\\j\\k", true, "h\\i\\j", "h\\i\\j\\k"},
  };
  for (const Case& c : cases) {
    std::string path = inTemp(tmp, c.path);
    makeFolderPath(path.c_str(), nullptr, c.skipLast);
    EXPECT_TRUE(fs::is_directory(onDisk(inTemp(tmp, c.mustExist)))) << c.path;
    if (c.mustNotExist) {
      EXPECT_FALSE(existsOnDisk(inTemp(tmp, c.mustNotExist))) << c.path;
    }
  }
  // Existing levels are passed over harmlessly.
  std::string again = inTemp(tmp, "a\\b\\c\\d");
  makeFolderPath(again.c_str(), nullptr, false);
  EXPECT_TRUE(fs::is_directory(onDisk(again)));
}

TEST(Folders, MakeFolderPathWithWideNames) {
  TempDir tmp;
  // The ANSI form ends up in step with the wide one only for its ASCII part.
  std::string ansi = inTemp(tmp, "\xC3\xA9t\xC3\xA9\\sub");
  // The wide path is the temp folder's UTF-16 form, joined by backslashes to the same non-ASCII
  // levels the ANSI path names.
  std::u16string wide = fs::u8path(tmp.path()).u16string() + u"\\\u00e9t\u00e9\\sub";
  makeFolderPath(ansi.c_str(), reinterpret_cast<const WideChar*>(wide.c_str()), false);
  EXPECT_TRUE(fs::is_directory(onDisk(ansi)));
  // Nothing was made from a prefix cut inside a character.
  for (const auto& entry : fs::directory_iterator(onDisk(tmp.path())))
    EXPECT_EQ(entry.path().filename().u8string(), "\xC3\xA9t\xC3\xA9");
}

TEST(Folders, MakeFolderResults) {
  TempDir tmp;
  std::string fresh = inTemp(tmp, "new");
  // makeFolder returns 0 for a new folder, 1 when the folder exists and 2 when its parent is
  // missing.
  EXPECT_EQ(makeFolder(fresh.c_str(), nullptr, 0), 0);
  EXPECT_EQ(makeFolder(fresh.c_str(), nullptr, 0), 1);  // exists already
  std::string orphan = inTemp(tmp, "missing\\child");
  EXPECT_EQ(makeFolder(orphan.c_str(), nullptr, 0), 2);
  EXPECT_TRUE(isFolderAttr(getAttributes(fresh.c_str(), nullptr)));
  // The invalid marker is not read as a folder, so a failed attribute lookup never passes for one.
  EXPECT_FALSE(isFolderAttr(kInvalidAttributes));
}

TEST(Attributes, ReadOnlyAndFolderBits) {
  TempDir tmp;
  std::string file = inTemp(tmp, "f.txt");
  touch(file);
  EXPECT_TRUE(pathExists(file.c_str(), nullptr));
  EXPECT_FALSE(pathExists(inTemp(tmp, "nothing").c_str(), nullptr));
  EXPECT_EQ(getAttributes(inTemp(tmp, "nothing").c_str(), nullptr), kInvalidAttributes);
  uint32_t attributes = getAttributes(file.c_str(), nullptr);
  EXPECT_EQ(attributes & (kAttrReadOnly | kAttrDirectory), 0u);

  ASSERT_TRUE(setAttributes(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(getAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(onDisk(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only is the absence of every write bit
#endif
  ASSERT_TRUE(clearAttributes(file.c_str(), nullptr));
  EXPECT_EQ(getAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
#ifndef _WIN32
  ASSERT_EQ(stat(onDisk(file).c_str(), &st), 0);
  // Clearing read-only gives the owner write bit back.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
#endif
  EXPECT_TRUE(isFolderAttr(getAttributes(tmp.path().c_str(), nullptr)));
}

TEST(Attributes, DeleteTakesFilesOnly) {
  TempDir tmp;
  std::string file = inTemp(tmp, "gone.txt");
  touch(file);
  EXPECT_TRUE(deleteFileByName(file.c_str(), nullptr));
  EXPECT_FALSE(existsOnDisk(file));
  // A second delete of the same name fails, and a folder is refused and stays.
  EXPECT_FALSE(deleteFileByName(file.c_str(), nullptr));
  std::string folder = inTemp(tmp, "folder");
  ASSERT_EQ(makeFolder(folder.c_str(), nullptr, 0), 0);
  EXPECT_FALSE(deleteFileByName(folder.c_str(), nullptr));
  EXPECT_TRUE(existsOnDisk(folder));
}

TEST(Times, SetTimesKeepsReadOnlyFiles) {
  TempDir tmp;
  std::string file = inTemp(tmp, "ro.txt");
  touch(file);
  ASSERT_TRUE(setAttributes(file.c_str(), nullptr, kAttrReadOnly));
  LocalTime write = dayAt(2011, 5, 6, 7, 8, 10);
  // subSecond is counted in 100-ns ticks, ten million to a second, so this adds 0.12345 s.
  write.subSecond = 1234500;
  LocalTime access = dayAt(2012, 1, 2, 3, 4, 6);
  // The creation time is passed as null, so only the write and access times are set.
  setTimes(file.c_str(), &write, nullptr, &access);
  FoundFile found;
  ASSERT_TRUE(findSingle(file.c_str(), nullptr, found));
  EXPECT_TRUE(sameTime(found.mtime, write));
  EXPECT_TRUE(sameTime(found.atime, access));
  EXPECT_EQ(found.rawWrite, toFileTime(write));
  // The read-only bit is still set after the times were written.
  EXPECT_NE(found.attributes & kAttrReadOnly, 0u);

  // Absent times and times of year 0 change nothing.
  LocalTime unset;
  setTimes(file.c_str(), &unset, nullptr, nullptr);
  ASSERT_TRUE(findSingle(file.c_str(), nullptr, found));
  EXPECT_EQ(found.rawWrite, toFileTime(write));
  EXPECT_NE(found.attributes & kAttrReadOnly, 0u);
  setAttributes(file.c_str(), nullptr, 0);

  // Folders take times too.
  std::string folder = inTemp(tmp, "dir");
  ASSERT_EQ(makeFolder(folder.c_str(), nullptr, 0), 0);
  setTimes(folder.c_str(), &write, nullptr, nullptr);
  ASSERT_TRUE(findSingle(folder.c_str(), nullptr, found));
  EXPECT_TRUE(found.isFolder);
  EXPECT_EQ(found.rawWrite, toFileTime(write));
}

TEST(Times, ReadOnlyComesBackWhenTheTimesCannotBeSet) {
  TempDir tmp;
  LocalTime write = dayAt(2011, 5, 6, 7, 8, 10);
#ifdef _WIN32
  // A file held open without write sharing cannot be opened for its times.
  std::string name = inTemp(tmp, "held.txt");
  DiskFile holder;
  ASSERT_TRUE(holder.createFile(name.c_str()));
  ASSERT_TRUE(setAttributes(name.c_str(), nullptr, kAttrReadOnly));
  setTimes(name.c_str(), &write, nullptr, nullptr);
  EXPECT_NE(getAttributes(name.c_str(), nullptr) & kAttrReadOnly, 0u);
  setAttributes(name.c_str(), nullptr, 0);
#else
  // A socket has attributes but cannot be opened.
  std::string name = inTemp(tmp, "sock");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string native = onDisk(name).string();
  // The native path must fit in sun_path together with its terminator, hence the strict less-than.
  ASSERT_LT(native.size(), sizeof address.sun_path);
  strcpy(address.sun_path, native.c_str());
  // Binding creates the socket entry on disk that the test then marks read-only.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(setAttributes(name.c_str(), nullptr, kAttrReadOnly));
  setTimes(name.c_str(), &write, nullptr, nullptr);
  // The times could not be set, yet the read-only bit is set afterwards.
  EXPECT_NE(getAttributes(name.c_str(), nullptr) & kAttrReadOnly, 0u);
  close(s);
#endif
}

TEST(Scan, ListsEntriesWithNamesAndFolders) {
  TempDir tmp;
  touch(inTemp(tmp, "a.txt"), "12345");
  touch(inTemp(tmp, "b.dat"));
#ifdef _WIN32
  {
    std::u16string wide = fs::u8path(tmp.path()).u16string() + u"\\\u00e9.txt";
    DiskFile f;
    ASSERT_TRUE(f.createFile("", reinterpret_cast<const WideChar*>(wide.c_str())));
    f.closeFile();
  }
#else
  touch(inTemp(tmp, "\xC3\xA9.txt"));
#endif
  ASSERT_EQ(makeFolder(inTemp(tmp, "sub").c_str(), nullptr, 0), 0);

  DirScan scan;
  // Lists every entry of the temp folder.
  scan.setMask(inTemp(tmp, "*").c_str());
  FoundFile found;
  std::set<std::string> names;
  int folders = 0, wideNames = 0;
  while (scan.next(found)) {
    std::string name = found.name;
    ASSERT_EQ(name.rfind(tmp.path() + "\\", 0), 0u) << name;  // the mask's folder part, then the name
    names.insert(name.substr(tmp.path().size() + 1));
    if (found.isFolder) folders++;
    // Only the non-ASCII name is expected to carry a wide form.
    if (found.nameW[0]) wideNames++;
    // a.txt was written with five bytes.
    if (name.size() > 5 && name.substr(name.size() - 5) == "a.txt") {
      EXPECT_EQ(found.size, 5u);
    }
  }
  EXPECT_FALSE(found.scanError);
  // The four names are a.txt, b.dat, the non-ASCII file and sub; "." and ".." must never be
  // returned.
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.count("sub"), 1u);
  EXPECT_EQ(names.count("a.txt"), 1u);
  EXPECT_EQ(names.count("."), 0u);
  EXPECT_EQ(names.count(".."), 0u);
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(wideNames, 1);  // only the non-ASCII name keeps a wide form

  DirScan txt;
  txt.setMask(inTemp(tmp, "*.txt").c_str());
  int count = 0;
  while (txt.next(found)) count++;
  EXPECT_EQ(count, 2);

  DirScan empty;
  // A scan without a mask finds nothing. One in a missing folder also finds nothing and sets no
  // error.
  EXPECT_FALSE(empty.next(found));
  DirScan missing;
  missing.setMask(inTemp(tmp, "none\\*").c_str());
  EXPECT_FALSE(missing.next(found));
  EXPECT_FALSE(found.scanError);
}

TEST(Scan, FindSingleLooksUpOneName) {
  TempDir tmp;
  std::string file = inTemp(tmp, "one.bin");
  touch(file, std::string(300, 'z'));
  FoundFile found;
  ASSERT_TRUE(findSingle(file.c_str(), nullptr, found));
  EXPECT_EQ(found.size, 300u);
  EXPECT_FALSE(found.isFolder);
  EXPECT_STREQ(found.name, file.c_str());
  // An ASCII name comes back with an empty wide form, and dosTime is the packed form of mtime.
  EXPECT_EQ(found.nameW[0], 0);
  EXPECT_EQ(found.dosTime, makeDosTime(found.mtime));
  // findSingle does not expand a wildcard pattern, so it finds nothing.
  EXPECT_FALSE(findSingle(inTemp(tmp, "*.bin").c_str(), nullptr, found));
  EXPECT_FALSE(findSingle(inTemp(tmp, "absent").c_str(), nullptr, found));
  EXPECT_FALSE(found.scanError);
}

TEST(FullPath, MakesRelativeNamesAbsolute) {
  TempDir tmp;
  fs::path saved = fs::current_path();
  // Resolves against the temp folder; the old working directory is restored at the end.
  fs::current_path(onDisk(tmp.path()));
  char out[1024];
  fullPathOf("x\\..\\y.txt", out);
  // Both sides are normalized so that the "x\.." step and separator forms do not affect the
  // comparison.
  EXPECT_EQ(fs::path(onDisk(out)).lexically_normal(), (fs::current_path() / "y.txt").lexically_normal());
  char same[1024] = "";
  // An empty name converted in place stays empty.
  fullPathOf(same, same);
  EXPECT_STREQ(same, "");
  fs::current_path(saved);
}

// A name longer than a path buffer (a typed destination, a packer argument) comes back cut to the
// buffer, never written past it.
TEST(FullPath, NameLongerThanTheBufferIsCut) {
  std::string longName(3000, 'n');
  // guard sits right after out in one struct, so a write past out's 1024 bytes would change its
  // 'G' bytes.
  struct {
    char out[1024];
    char guard[16];
  } buffers;
  memset(buffers.guard, 'G', sizeof buffers.guard);
  fullPathOf(longName.c_str(), buffers.out);
  // 1023 characters plus the terminator fill out exactly.
  EXPECT_EQ(strlen(buffers.out), 1023u);
  EXPECT_EQ(std::string(buffers.guard, sizeof buffers.guard), std::string(16, 'G'));
}
