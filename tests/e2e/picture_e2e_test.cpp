// The dialog picture stored in the resources is the one the generator draws.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdint>
#include <string>

#include "e2e_support.h"
#include "test_support.h"

namespace {
uint32_t le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(Picture, StoredBitmapIsWhatTheGeneratorDraws) {
  std::string generator = binaryPath("make_picture");
  if (generator.empty()) GTEST_SKIP() << "needs the native build";
  TempDir tmp;
  ProcessResult r = runProgram({generator, tmp.file("picture.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string drawn = readWholeFile(tmp.file("picture.bmp"));
  EXPECT_TRUE(drawn == readWholeFile(std::string(KIV_SOURCE_DIR) + "/src/resources/kivsfx.bmp"))
      << "run make_picture src/resources/kivsfx.bmp";

  // An 8-bit run-length encoded picture at twice the size the dialogs show at 96 DPI, ending with
  // the end-of-bitmap mark.
  ASSERT_GT(drawn.size(), 54u);
  EXPECT_EQ(drawn.substr(0, 2), "BM");
  EXPECT_EQ(le32(drawn, 2), drawn.size());
  EXPECT_EQ(le32(drawn, 18), 184u);
  EXPECT_EQ(le32(drawn, 22), 600u);
  EXPECT_EQ(le32(drawn, 28) & 0xFFFF, 8u);
  EXPECT_EQ(le32(drawn, 30), 1u);  // BI_RLE8
  EXPECT_EQ(drawn.substr(drawn.size() - 2), std::string("\0\1", 2));
}
}  // namespace
#endif
