#include <filesystem>

#include "extract_fixture.h"

namespace {

constexpr uint16_t kVolumeFlags = 0x0001 | 0x0010;  // volume, new numbering

// A file split over two volumes: the first part's CRC field holds the CRC of its packed data,
// the last part's the CRC of the whole file.
struct SplitSet {
  std::string first, second;
};

SplitSet splitSet(bool badPartCrc = false) {
  std::string a = "first half / ", b = "second half";
  TestEntry part1;
  part1.name = "big.txt";
  part1.flags = 0x0002;
  part1.packed = a;
  part1.unpackedSize = int64_t(a.size() + b.size());
  part1.crc = testCrc32(a) ^ (badPartCrc ? 1 : 0);
  TestEntry part2 = part1;
  part2.flags = 0x0001;
  part2.packed = b;
  part2.crc = testCrc32(a + b);
  SplitSet s;
  s.first = kArchiveMarker + mainHeaderBlock(kVolumeFlags) + entryBlock(part1) + endBlock(0x0001);
  s.second = kArchiveMarker + mainHeaderBlock(kVolumeFlags) + entryBlock(part2) + fileEntry("after.txt", "after") +
             endBlock();
  return s;
}

TEST_F(ExtractTest, FileSplitOverTwoVolumes) {
  SplitSet set = splitSet();
  writeWholeFile(modules.file("set.part2.kiv"), set.second);
  EXPECT_EQ(run(set.first, "set.part1.exe"), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("big.txt"), "first half / second half");
  EXPECT_EQ(content("after.txt"), "after");
  EXPECT_TRUE(saw("Extracting from set.part2.kiv"));
}

TEST_F(ExtractTest, PackedCrcOfAPartIsAWarning) {
  SplitSet set = splitSet(true);
  writeWholeFile(modules.file("set.part2.kiv"), set.second);
  EXPECT_EQ(run(set.first, "set.part1.exe"), ExitWarning);
  EXPECT_TRUE(saw("Packed data CRC failed in big.txt"));
  EXPECT_EQ(content("big.txt"), "first half / second half");
}

TEST_F(ExtractTest, MissingVolume) {
  SplitSet set = splitSet();
  // Cancelled prompt: the volume is absent, the split file is not kept.
  EXPECT_EQ(run(set.first, "set.part1.exe"), ExitCrc);
  EXPECT_TRUE(saw("The required volume is absent"));
  EXPECT_FALSE(exists("big.txt"));

  // A volume name typed at the prompt is used, also one with a '%' in it.
  ui.ui.lines.clear();
  std::string other = modules.file("moved %s %n.kiv");
  writeWholeFile(other, set.second);
  ui.ui.volumeAnswers = {other};
  EXPECT_EQ(run(set.first, "set.part1.exe"), ExitOk) << ui.ui.allText();
  EXPECT_TRUE(saw("Extracting from moved %s %n.kiv"));
  EXPECT_EQ(content("big.txt"), "first half / second half");
}

TEST_F(ExtractTest, NextVolumeAtAnEndBlock) {
  std::string first = kArchiveMarker + mainHeaderBlock(kVolumeFlags) + fileEntry("one.txt", "1") + endBlock(0x0001);
  std::string second = kArchiveMarker + mainHeaderBlock(kVolumeFlags) + fileEntry("two.txt", "2") + endBlock();
  writeWholeFile(modules.file("set.part2.kiv"), second);
  EXPECT_EQ(run(first, "set.part1.exe"), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("two.txt"), "2");

  // Without the second volume extraction stops with a warning.
  std::filesystem::remove(modules.file("set.part2.kiv"));
  std::filesystem::remove(dest.file("one.txt"));
  std::filesystem::remove(dest.file("two.txt"));
  EXPECT_EQ(run(first, "set.part1.exe"), ExitWarning);
  EXPECT_EQ(content("one.txt"), "1");
  EXPECT_FALSE(exists("two.txt"));
}

TEST_F(ExtractTest, MissingVolumeInsideAFileOnlyDecoded) {
  std::string a = "first half", b = "second half";
  TestEntry part1;
  part1.name = "big.txt";
  part1.flags = 0x0002 | 0x0010;
  part1.packed = a;
  part1.unpackedSize = int64_t(a.size() + b.size());
  part1.crc = testCrc32(a);
  std::string first = kArchiveMarker + mainHeaderBlock(kVolumeFlags | 0x0008) + fileEntry("one.txt", "1") +
                      entryBlock(part1) + endBlock(0x0001);
  writeWholeFile(dest.file("big.txt"), "keep me");
  installerState.skipAll = true;  // big.txt is kept, so it is only decoded
  EXPECT_EQ(run(first, "set.part1.exe"), ExitWarning);
  EXPECT_TRUE(saw("The required volume is absent"));
  EXPECT_EQ(content("one.txt"), "1");
  EXPECT_EQ(content("big.txt"), "keep me");
}

}  // namespace
