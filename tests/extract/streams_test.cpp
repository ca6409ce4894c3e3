#include <cstdio>

#include "extract_fixture.h"

namespace {

std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string streamBlock(const std::string& streamName, const std::string& data, int64_t crc = -1) {
  TestEntry e;
  e.type = 0x7A;
  e.name = "STM";
  e.subData = utf16(streamName);
  e.packed = data;
  e.crc = crc;
  return entryBlock(e);
}

// Alternate streams exist only on systems of the NT family; elsewhere the block is passed over.
TEST_F(ExtractTest, StreamSubBlocksFollowTheirFile) {
  std::string archive = simpleArchive(fileEntry("a", "main data") + streamBlock(":meta", "stream data") +
                                      fileEntry("b.txt", "b") + streamBlock("..\\evil.txt", "no") +
                                      fileEntry("c.txt", "c") + streamBlock(":bad", "damaged", 1));
  int code = run(archive);
  EXPECT_EQ(content("a"), "main data");
  EXPECT_EQ(content("b.txt"), "b");
  EXPECT_FALSE(exists("evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dest.path()).parent_path() / "evil.txt"));
#ifdef _WIN32
  EXPECT_EQ(readWholeFile(dest.file("a") + ":meta"), "stream data");
  EXPECT_EQ(readWholeFile(dest.file("c.txt") + ":bad"), "");  // a damaged stream is not kept
  EXPECT_EQ(code, ExitCrc);  // the refused name and the damaged stream
  EXPECT_TRUE(saw("CRC failed in the extra data of c.txt"));
  // Where streams are emulated by names with a colon, the folder cleanup cannot remove them.
  std::remove((dest.file("a") + ":meta").c_str());
#else
  EXPECT_EQ(code, ExitOk);
#endif
}

}  // namespace
