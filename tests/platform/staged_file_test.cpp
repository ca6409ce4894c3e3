#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/staged_file.h"
#include "test_paths.h"

namespace {
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(onDisk(folder))) names.insert(e.path().filename().string());
  return names;
}

std::string stagedName(uint32_t processId, int sequence) {
  return "__kiv_" + std::to_string(processId) + "_" + std::to_string(sequence) + ".tmp";
}

// Far above any process id a system hands out, so no process runs under it.
constexpr uint32_t kEndedProcess = 0x7FFFFFF0u;
}  // namespace

TEST(StagedName, OnlyTheFixedPatternIsATemporaryName) {
  struct Case {
    const char* name;
    bool matches;
    uint32_t processId;
  } cases[] = {
      {"__kiv_4711_3.tmp", true, 4711},
      {"__kiv_0_0.tmp", true, 0},
      {"__kiv_4294967295_12.tmp", true, 4294967295u},
      {"__kiv_4294967296_1.tmp", false, 0},  // beyond 32 bits
      {"__kiv_12.tmp", false, 0},
      {"__kiv__1.tmp", false, 0},
      {"__kiv_1_.tmp", false, 0},
      {"__kiv_1_2.tmp.bak", false, 0},
      {"__kiv_1_2.TMP", false, 0},
      {"__kiv_1_2", false, 0},
      {"__kiv_setup.ini", false, 0},
      {"x__kiv_1_2.tmp", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t processId = 0;
    EXPECT_EQ(parseStagedName(c.name, &processId), c.matches);
    if (c.matches) {
      EXPECT_EQ(processId, c.processId);
    }
  }
}

TEST(StagedName, BesideTheFinalNameInBothForms) {
  char temp[kNameBytes], second[kNameBytes];
  WideChar tempW[kNameUnits];
  const WideChar finalW[] = {u'd', u'\x0436', u'\\', u'f', u'.', u't', 0};
  ASSERT_TRUE(makeStagedName("d?\\f.t", finalW, temp, tempW));
  EXPECT_EQ(std::strncmp(temp, "d?\\", 3), 0);
  uint32_t processId = 0;
  EXPECT_TRUE(parseStagedName(nameStart(temp), &processId));
  EXPECT_EQ(processId, currentProcessId());
  EXPECT_EQ(tempW[1], u'\x0436');
  for (int i = 3; temp[i]; i++) EXPECT_EQ(tempW[i], WideChar(uint8_t(temp[i])));

  ASSERT_TRUE(makeStagedName("f.t", nullptr, second, tempW));
  EXPECT_EQ(tempW[0], 0);
  EXPECT_STRNE(nameStart(temp), second);  // every file of the run gets its own name

  std::string longFolder(kNameBytes - 12, 'a');
  EXPECT_FALSE(makeStagedName((longFolder + "\\f").c_str(), nullptr, temp, tempW));
}

TEST(StagedFile, TheFinalNameChangesOnlyOnCommit) {
  TempDir tmp;
  std::string folder = inTemp(tmp, "sub");
  std::string final = inTemp(tmp, "sub\\f.txt");
  std::filesystem::create_directories(onDisk(folder));
  writeWholeFile(onDisk(final).string(), "old");
  {
    StagedFile file;
    ASSERT_TRUE(file.createFor(final.c_str(), nullptr));
    EXPECT_TRUE(file.staged());
    EXPECT_STREQ(file.shownName(), final.c_str());
    file.writeData("new", 3);
    EXPECT_EQ(readWholeFile(onDisk(final).string()), "old");
    EXPECT_EQ(namesIn(folder).size(), 2u);
  }  // never committed: the temporary file goes, the earlier one stays
  EXPECT_EQ(readWholeFile(onDisk(final).string()), "old");
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"f.txt"});

  // A read-only earlier file is replaced too, and the new one gets the archived attributes.
  ASSERT_TRUE(setAttributes(final.c_str(), nullptr, kAttrReadOnly));
  for (uint32_t attributes : {kAttrReadOnly, kAttrArchive}) {
    StagedFile file;
    ASSERT_TRUE(file.createFor(final.c_str(), nullptr));
    file.writeData("new", 3);
    EXPECT_TRUE(file.commit(attributes));
    EXPECT_EQ(readWholeFile(onDisk(final).string()), "new");
    EXPECT_EQ(getAttributes(final.c_str(), nullptr) & kAttrReadOnly, attributes & kAttrReadOnly);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"f.txt"});
  }

  // A folder under the final name refuses the move: the temporary file goes, the folder stays.
  std::filesystem::create_directories(onDisk(inTemp(tmp, "sub\\dir\\inner")));
  {
    StagedFile file;
    ASSERT_TRUE(file.createFor(inTemp(tmp, "sub\\dir").c_str(), nullptr));
    file.writeData("x", 1);
    EXPECT_FALSE(file.commit(kAttrArchive));
  }
  EXPECT_TRUE(std::filesystem::is_directory(onDisk(inTemp(tmp, "sub\\dir\\inner"))));
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"dir", "f.txt"}));
}

TEST(StagedFile, LeftoversOfRunsThatEndedAreRemoved) {
  TempDir tmp;
  std::string folder = inTemp(tmp, "out");
  std::filesystem::create_directories(onDisk(folder));
  std::set<std::string> removed = {stagedName(kEndedProcess, 1), stagedName(kEndedProcess, 2),
                                   stagedName(currentProcessId(), 7)};
  std::set<std::string> kept = {"__kiv_notes.tmp", "data.tmp", stagedName(kEndedProcess, 3) + ".bak"};
  for (const std::string& n : removed) writeWholeFile(onDisk(folder + "\\" + n).string(), "partial");
  for (const std::string& n : kept) writeWholeFile(onDisk(folder + "\\" + n).string(), "someone's");
  setAttributes((folder + "\\" + stagedName(kEndedProcess, 2)).c_str(), nullptr, kAttrReadOnly);
  std::filesystem::create_directories(onDisk(folder + "\\" + stagedName(kEndedProcess, 4)));
  kept.insert(stagedName(kEndedProcess, 4));  // a folder is never a leftover
#ifndef _WIN32
  std::string live = stagedName(uint32_t(getppid()), 1);  // a process that still runs may be writing it
  writeWholeFile(onDisk(folder + "\\" + live).string(), "in progress");
  kept.insert(live);
#endif
  removeStagedLeftovers((folder + "\\any.name").c_str(), nullptr);
  EXPECT_EQ(namesIn(folder), kept);
}

#ifndef _WIN32
TEST(StagedFile, DeviceOutputIsNotStagedAndNewContentKeepsTheEarlierMode) {
  StagedFile device;
  ASSERT_TRUE(device.createFor("/dev/null", nullptr));
  EXPECT_FALSE(device.staged());
  EXPECT_TRUE(device.isDevice());
  device.writeData("x", 1);
  EXPECT_TRUE(device.commit(kAttrArchive));

  TempDir tmp;
  std::string final = inTemp(tmp, "tool.sh");
  writeWholeFile(onDisk(final).string(), "old");
  ASSERT_EQ(chmod(onDisk(final).c_str(), 04750), 0);
  StagedFile file;
  ASSERT_TRUE(file.createFor(final.c_str(), nullptr));
  file.writeData("new", 3);
  ASSERT_TRUE(file.commit(kAttrArchive));
  struct stat st;
  ASSERT_EQ(stat(onDisk(final).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // execute bits stay as an in-place rewrite kept them, set-id bits do not
}
#endif
