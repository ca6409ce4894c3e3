/*
 * Builds compressed entries with LzStreamWriter and checks that an archive comment and two files
 * decode through the installer. The writer's expected bytes keep growing across files, so a later
 * entry can be cut out of them and still reach back into an earlier file's output.
 */
#include <vector>

#include "../unpack/bit_writer.h"
#include "archive/archive_file.h"
#include "installer_channel_for_tests.h"
#include "archive/sub_block.h"
#include "extract_fixture.h"

namespace {

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Size and CRC cover only expected from `from` onward, the bytes this entry adds: with expected
// "first filefirst!" and from 10, plain is "first!", 6 bytes.
TestEntry compressedEntry(const std::string& name, const LzStreamWriter& w, size_t from, uint16_t flags = 0) {
  TestEntry e;
  e.name = name;
  e.flags = flags;
  e.method = 0x33;
  e.packed = bytesOf(w.finish());
  std::string plain = bytesOf(w.expected).substr(from);
  e.unpackedSize = int64_t(plain.size());
  e.crc = testCrc32(plain);
  return e;
}

TEST_F(ExtractTest, CompressedComment) {
  LzStreamWriter w;
  w.tables();
  for (char c : std::string("Title=ab")) w.literal(uint8_t(c));
  // Length 6 at distance 2 repeats "ab" three times, so the text becomes "Title=abababab".
  w.match(6, 2);  // "ababab"
  w.literal('\n');
  w.endFile(false);
  TestEntry cmt = compressedEntry("CMT", w, 0);
  cmt.type = 0x7A;
  std::string path = putModule(simpleArchive(entryBlock(cmt) + fileEntry("f.txt", "f")));
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  ASSERT_TRUE(archive.openArchive(path.c_str(), nullptr));
  GrowableArray<uint8_t> text;
  ASSERT_TRUE(readComment(archive, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data()), text.size()), "Title=abababab\n");
}

TEST_F(ExtractTest, CompressedFilesAndASolidRun) {
  LzStreamWriter w;
  w.tables();
  for (char c : std::string("first file")) w.literal(uint8_t(c));
  w.endFile(false);
  TestEntry first = compressedEntry("first.txt", w, 0);
  size_t firstSize = w.expected.size();
  // Only the bit stream restarts; expected keeps the first file, so the second entry is packed on
  // its own yet its match still finds those bytes.
  w.bits = BitWriter();
  w.match(5, 10);  // reaches back into the first file
  w.literal('!');
  w.endFile(false);
  TestEntry second = compressedEntry("second.txt", w, firstSize, 0x0010);

  EXPECT_EQ(run(simpleArchive(entryBlock(first) + entryBlock(second), 0x0008)), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("first.txt"), "first file");
  EXPECT_EQ(content("second.txt"), "first!");

  // Keeping the first file still decodes it, so the second one comes out right.
  std::filesystem::remove(dest.file("second.txt"));
  ui.ui.replaceAnswers = {2};
  EXPECT_EQ(run(simpleArchive(entryBlock(first) + entryBlock(second), 0x0008)), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("second.txt"), "first!");
}

}  // namespace
