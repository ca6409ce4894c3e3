// An installer signed after packing: the certificate table that signing appends after the archive
// (found through the executable header's data directory 4) ends the block walk.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_file.h"
#include "installer_channel_for_tests.h"
#include "archive/signed_image.h"
#include "archive_builder.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "platform/crc32.h"
#include "test_support.h"

namespace {

// A module's first bytes: DOS header and a PE32 header whose data directory 4 says where the
// certificate table starts (0: unsigned); padded to `size` bytes.
std::string moduleHead(uint32_t certificateOffset, size_t size) {
  std::string m(size, '\0');
  m[0] = 'M';
  m[1] = 'Z';
  m.replace(0x3C, 4, le32(0x80));
  m.replace(0x80, 4, std::string("PE\0\0", 4));
  size_t optional = 0x80 + 24;
  m.replace(optional, 2, le16(0x10B));
  m.replace(optional + 92, 4, le32(16));  // NumberOfRvaAndSizes
  m.replace(optional + 96 + 4 * 8, 8, le32(certificateOffset) + le32(certificateOffset ? 0x200 : 0));
  return m;
}

// What signing appends: padding to 8 bytes and a WIN_CERTIFICATE (length, revision 0x0200,
// type 2, then PKCS#7 bytes), none of which is an archive block.
std::string certificateTable() {
  std::string c = le32(0x200) + le16(0x0200) + le16(2);
  while (c.size() < 0x200) c += char(0x30 + c.size() % 64);
  return c;
}

struct Walk {
  int blocks = 0;
  int resultCode = 0;
  std::string lines;
};

Walk walkBlocks(const std::string& path) {
  ScopedUi ui;
  initCrcTable();
  resetErrors();
  installerState.runState = Running;
  Walk w;
  ArchiveFile archive(nullptr, &installerReport, &installerQuestions);
  EXPECT_TRUE(archive.openArchive(path.c_str(), nullptr));
  while (archive.readHeader() > 0) {
    w.blocks++;
    archive.seekToNext();
  }
  archive.closeFile();
  w.resultCode = errorState.resultCode;
  for (const auto& l : ui.ui.lines) w.lines += l.text + "\n";
  return w;
}

TEST(SignedArchive, CertificateTableAfterTheArchiveIsNoBlock) {
  TempDir dir;
  // The archive without an end block, so that the walk runs up to whatever follows it.
  std::string archive = kArchiveMarker + mainHeaderBlock() + fileEntry("a.txt", "alpha") + fileEntry("b.txt", "beta");
  const size_t moduleSize = 0x400;
  size_t end = moduleSize + archive.size();
  size_t padded = (end + 7) & ~size_t(7);
  std::string tail = std::string(padded - end, '\0') + certificateTable();

  struct Case {
    const char* name;
    uint32_t certificateOffset;
    bool clean;
  } cases[] = {
      {"signed", uint32_t(padded), true},
      {"certificate table not named in the header", 0, false},
      {"offset inside the module (signed before packing)", 0x200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("setup.exe");
    writeWholeFile(path, moduleHead(c.certificateOffset, moduleSize) + archive + tail);
    Walk w = walkBlocks(path);
    if (c.clean) {
      EXPECT_EQ(w.blocks, 2);
      EXPECT_EQ(w.resultCode, ExitOk);
      EXPECT_EQ(w.lines, "");
    } else {
      // The table is read as a block: the fault that the signature's position prevents.
      EXPECT_NE(w.lines, "");
    }
  }
}

TEST(SignedArchive, BlockRunningIntoTheSignatureIsAnUnexpectedEnd) {
  TempDir dir;
  std::string archive = kArchiveMarker + mainHeaderBlock() + fileEntry("a.txt", "alpha");
  const size_t moduleSize = 0x400;
  // The signature claims to start inside the file entry's data.
  uint32_t offset = uint32_t(moduleSize + archive.size() - 2);
  std::string path = dir.file("setup.exe");
  writeWholeFile(path, moduleHead(offset, moduleSize) + archive + certificateTable());
  Walk w = walkBlocks(path);
  EXPECT_EQ(w.blocks, 1);
  EXPECT_EQ(w.resultCode, ExitCrc);
  EXPECT_NE(w.lines.find("Unexpected end of archive"), std::string::npos) << w.lines;
}

TEST(SignedImage, ReadsDataDirectoryFourOfPe32AndPe32Plus) {
  std::string pe32 = moduleHead(0x12340, 0x200);
  EXPECT_EQ(certificateTableStart(reinterpret_cast<const uint8_t*>(pe32.data()), int(pe32.size())), 0x12340);
  std::string unsignedImage = moduleHead(0, 0x200);
  EXPECT_EQ(certificateTableStart(reinterpret_cast<const uint8_t*>(unsignedImage.data()), int(unsignedImage.size())), -1);
  std::string pe64 = pe32;
  size_t optional = 0x80 + 24;
  pe64.replace(optional, 2, le16(0x20B));
  pe64.replace(optional + 108, 4, le32(16));
  pe64.replace(optional + 112 + 4 * 8, 8, le32(0x5000) + le32(0x100));
  EXPECT_EQ(certificateTableStart(reinterpret_cast<const uint8_t*>(pe64.data()), int(pe64.size())), 0x5000);
  // Cut short before the directory, or no PE header at all.
  EXPECT_EQ(certificateTableStart(reinterpret_cast<const uint8_t*>(pe32.data()), 0x100), -1);
  std::string elf = "\x7F" "ELF" + std::string(0x200, '\0');
  EXPECT_EQ(certificateTableStart(reinterpret_cast<const uint8_t*>(elf.data()), int(elf.size())), -1);
}

}  // namespace
