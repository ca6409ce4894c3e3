// The Windows module as built is squeezed: its start-up code decodes it in place and applies
// its relocations. Under Wine, an installer made from it runs where the system puts it, also
// away from the base address it was linked for, and a cut stream ends the run with its code.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

uint32_t read32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Each build has start-up code of its own: the shipped 32-bit one and the 64-bit one.
class SqueezedModule : public testing::TestWithParam<const char*> {};

TEST_P(SqueezedModule, InstallsWhereverTheSystemLoadsIt) {
  const std::string preset = GetParam();
  std::string module = binaryPath("../" + preset + "/kivsfx.exe");
  std::string linked = binaryPath("../" + preset + "/kivsfx-unsqueezed.exe");
  if (module.empty() || linked.empty() || access(kWine, X_OK) != 0)
    GTEST_SKIP() << "no squeezed " << preset << " build or no Wine";
  EXPECT_LT(fs::file_size(module), fs::file_size(linked));

  TempDir tmp;
  std::string payload = tmp.file("payload"), run = tmp.file("run");
  fs::create_directories(payload + "/sub");
  fs::create_directories(run);
  std::string text;
  for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  writeWholeFile(payload + "/sub/text.txt", text);
  writeWholeFile(payload + "/a.txt", "alpha");

  // The same module, linked base moved: the system loads it there (or elsewhere, if taken),
  // never at the base its code was linked for.
  std::string bytes = readWholeFile(module);
  size_t optional = read32(bytes, 0x3C) + 24;
  // The image base is 8 bytes at 24 in a 64-bit optional header, 4 bytes at 28 in a 32-bit one.
  const bool wide = preset == "win64";
  ASSERT_EQ(read32(bytes, optional) & 0xFFFF, wide ? 0x20Bu : 0x10Bu);
  const uint64_t movedBase = wide ? 0x7E0000000ull : 0x30000000ull;
  for (int i = 0; i < (wide ? 8 : 4); i++) bytes[optional + (wide ? 24 : 28) + size_t(i)] = char(movedBase >> (8 * i));
  writeWholeFile(tmp.file("moved.exe"), bytes);

  // The same module with its compressed stream cut short (the packed size before the entry point
  // says 100 bytes): the start-up code stops and the process ends with 6, as for an unreadable
  // module, having written nothing.
  bytes = readWholeFile(module);
  size_t table = optional + (uint8_t(bytes[read32(bytes, 0x3C) + 20]) | uint8_t(bytes[read32(bytes, 0x3C) + 21]) << 8);
  uint32_t entry = read32(bytes, optional + 16);
  size_t packedSizeAt = 0;
  for (size_t h = table; h + 40 <= bytes.size() && bytes[h]; h += 40) {
    uint32_t rva = read32(bytes, h + 12), size = read32(bytes, h + 8), raw = read32(bytes, h + 20);
    if (entry >= rva && entry < rva + size) packedSizeAt = raw + (entry - rva) - 40 + 16;
  }
  ASSERT_NE(packedSizeAt, 0u);
  for (int i = 0; i < 4; i++) bytes[packedSizeAt + size_t(i)] = char(i == 0 ? 100 : 0);
  writeWholeFile(tmp.file("cut.exe"), bytes);

  struct Case {
    const char* what;
    std::string module;
    int exitCode;
  } cases[] = {{"as built", module, 0}, {"moved", tmp.file("moved.exe"), 0}, {"stream cut short", tmp.file("cut.exe"), 6}};

  const char* shared = std::getenv("WINEPREFIX");
  RunOptions o;
  o.workingDir = run;
  o.environment = {{"WINEPREFIX", shared && *shared ? shared : tmp.file("wineprefix")}, {"WINEDEBUG", "-all"},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", ""}};
  writeWholeFile(tmp.file("script.txt"), "Overwrite=1\n");
  for (const Case& c : cases) {
    std::string installer = tmp.file("setup.exe");
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-sfx" + c.module, "-z" + tmp.file("script.txt"),
                                  installer, payload + "/."});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::remove_all(run);
    fs::create_directories(run);
    r = runProgram({kWine, installer, "/s"}, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.output;
    if (c.exitCode == 0) {
      EXPECT_TRUE(readWholeFile(run + "/sub/text.txt") == text) << c.what;
      EXPECT_EQ(readWholeFile(run + "/a.txt"), "alpha") << c.what;
    } else {
      EXPECT_TRUE(fs::is_empty(run)) << c.what;
    }
    fs::remove(installer);
  }
  if (!shared || !*shared) runProgram({kWineServer, "-k"}, o);
}
INSTANTIATE_TEST_SUITE_P(Builds, SqueezedModule, testing::Values("win32", "win64"));
}  // namespace
#endif
