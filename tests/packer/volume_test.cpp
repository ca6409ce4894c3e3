// Multi-volume archives from the writer, read back by the module's volume handling.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "archive/volume.h"
#include "archive_writer.h"
#include "extract/extraction_job.h"
#include "installer/main_flow.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "pack_command.h"
#include "packer_test_support.h"
#include "test_support.h"

namespace {

// For each target and each volume from 1 to 12, nextVolumeName must turn the name that
// volumeFileName gives for volume i into the one it gives for i + 1. This also holds with dots in
// folder names, digits in the base name and a target already holding .part1.
TEST(VolumeNames, TheInstallerFindsEveryVolumeThePackerNames) {
  const char* targets[] = {"setup.exe", "arc.kiv", "setup", "dir.v2/My Setup.EXE", "a1b.kiv", "x.part1.kiv",
                           "rel/2024.sfx"};
  for (const char* target : targets) {
    for (unsigned i = 1; i <= 12; i++) {
      char name[kNameBytes];
      // nextVolumeName rewrites the name in place, so the name is first copied into a kNameBytes
      // buffer.
      std::snprintf(name, sizeof name, "%s", volumeFileName(target, i).c_str());
      ASSERT_TRUE(nextVolumeName(name, sizeof name, false)) << name;
      EXPECT_EQ(std::string(name), volumeFileName(target, i + 1)) << target << " volume " << i;
    }
  }
  EXPECT_EQ(volumeFileName("setup.exe", 1), "setup.part1.exe");
  // For setup.exe only the first volume keeps .exe and later ones end in .kiv, while a target
  // without an extension gets none.
  EXPECT_EQ(volumeFileName("setup.exe", 2), "setup.part2.kiv");
  EXPECT_EQ(volumeFileName("setup", 10), "setup.part10");
}

// Sink 0 exists from the start, and each nextVolume call appends a fresh sink. unique_ptr keeps
// every sink at a fixed address while the vector grows, so references already handed out stay
// valid.
class MemoryVolumes : public VolumeSource {
 public:
  MemoryVolumes() { sinks.emplace_back(new MemorySink); }
  ByteSink& nextVolume() override {
    sinks.emplace_back(new MemorySink);
    return *sinks.back();
  }
  std::vector<std::unique_ptr<MemorySink>> sinks;
};

class VolumeRoundTrip : public ::testing::Test {
 protected:
  ScopedUi ui;
  TempDir dest, modules;
  RunInFolder run{dest};
};

TEST_F(VolumeRoundTrip, FilesSplitAcrossVolumesAreExtractedWhole) {
  std::string big;
  uint32_t x = 7;
  // A linear congruential sequence gives 150000 bytes that barely compress, so big.bin must span
  // several 20000-byte volumes.
  for (int i = 0; i < 150000; i++) big += char((x = x * 69069 + 1) >> 24);
  std::string text;
  for (int i = 0; i < 3000; i++) text += "volume test line " + std::to_string(i) + "\n";

  struct Variant {
    int method;
    bool solid;
    const char* password;
    bool headers;
  } variants[] = {{0, false, "", false}, {3, true, "", false}, {0, false, "pw", false}, {2, true, "pw", true}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::to_string(v.method) + (v.solid ? " solid " : " ") + v.password + (v.headers ? " headers" : ""));
    WriterOptions o;
    o.method = v.method;
    o.solid = v.solid;
    o.password = v.password;
    o.encryptHeaders = v.headers;
    o.volumeSize = 20000;
    MemoryVolumes volumes;
    // The stub goes into the first volume ahead of the archive and counts toward its 20000-byte
    // limit.
    volumes.sinks[0]->write("MZ-stub-", 8);
    ArchiveWriter w(*volumes.sinks[0], o, &volumes);
    w.begin();
    w.addComment("Title=Volumes\n", false);
    const std::pair<const char*, const std::string*> files[] = {{"first.txt", &text}, {"big.bin", &big},
                                                                 {"last.txt", &text}};
    for (const auto& f : files) {
      EntryInfo e;
      e.name = f.first;
      e.size = f.second->size();
      e.mtime.year = 2020, e.mtime.month = 2, e.mtime.day = 3;
      e.attributes = 0x20;
      MemorySource src(*f.second);
      w.addFile(e, src);
    }
    w.finish();
    ASSERT_GT(volumes.sinks.size(), 3u);
    for (size_t i = 0; i < volumes.sinks.size(); i++) {
      EXPECT_LE(volumes.sinks[i]->bytes.size(), 20000u) << "volume " << i + 1;
      // Each volume is stored under the name the packer gives it for setup.exe, so extraction
      // starts from setup.part1.exe and must find the rest itself.
      writeWholeFile(modules.file(volumeFileName("setup.exe", unsigned(i + 1))), volumes.sinks[i]->bytes);
    }
    if (v.password[0]) ui.ui.passwordAnswers = {v.password, v.password};
    // Global state is reset for each variant, so a result code or stored password from the
    // previous variant cannot carry over.
    errorState.resultCode = ExitOk;
    std::memset(storedPassword, 0, sizeof storedPassword);
    ui.ui.lines.clear();
    extractArchive(modules.file("setup.part1.exe").c_str());
    EXPECT_EQ(errorState.resultCode, ExitOk) << ui.ui.allText();
    EXPECT_EQ(ui.ui.allText().find("E: "), std::string::npos) << ui.ui.allText();  // packed-data CRCs too
    for (const auto& f : files) EXPECT_EQ(readWholeFile(dest.file(f.first)), *f.second) << f.first;
    // The files are removed so the next variant cannot pass on files left by this one.
    for (const auto& f : files) std::filesystem::remove(dest.file(f.first));
  }
}

}  // namespace
