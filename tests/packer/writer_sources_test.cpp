// What the writer makes of sources that do not behave: data that does not shrink, and files whose
// size changed between the scan and the reading. Archives are read back by the module's extraction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "extract/extraction_job.h"
#include "installer/main_flow.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "memory_budget.h"
#include "pack_error.h"
#include "packer_test_support.h"
#include "test_support.h"

namespace {

uint32_t le16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::string noise(size_t size, uint64_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    c = char(seed >> 24);
  }
  return s;
}

std::string lines(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; i++) s += "line " + std::to_string(i % 97) + " of the sample text\n";
  return s;
}

// Flags and method byte of each file header, in order.
struct HeaderSeen {
  uint16_t flags;
  uint8_t method;
};
std::vector<HeaderSeen> fileHeaders(const std::string& b) {
  std::vector<HeaderSeen> out;
  size_t at = 7 + 13;  // marker, main header
  while (at + 7 <= b.size() && uint8_t(b[at + 2]) != 0x7B) {
    if (uint8_t(b[at + 2]) == 0x74) out.push_back({uint16_t(le16(b, at + 3)), uint8_t(b[at + 25])});
    at += le16(b, at + 5) + ((le16(b, at + 3) & 0x8000) ? le32(b, at + 7) : 0);
  }
  return out;
}

class WriterSources : public ::testing::Test {
 protected:
  struct File {
    std::string name, content;
    uint64_t declared;  // the size found by the scan
  };
  static File whole(const char* name, const std::string& content) { return {name, content, content.size()}; }

  // Writes the files and extracts the archive; returns the archive's bytes.
  std::string packAndExtract(const WriterOptions& o, const std::vector<File>& files, std::vector<bool>* grew = nullptr) {
    MemorySink sink;
    ArchiveWriter w(sink, o);
    w.begin();
    for (const File& f : files) {
      EntryInfo e;
      e.name = f.name;
      e.size = f.declared;
      e.mtime.year = 2024, e.mtime.month = 1, e.mtime.day = 2;
      e.attributes = 0x20;
      MemorySource src(f.content);
      w.addFile(e, src);
      if (grew) grew->push_back(w.lastFileGrew());
    }
    w.finish();
    std::string path = modules.file("setup.exe");
    writeWholeFile(path, "MZ-stub-" + sink.bytes);
    errorState.resultCode = ExitOk;
    extractArchive(path.c_str());
    EXPECT_EQ(errorState.resultCode, ExitOk) << ui.ui.allText();
    for (const File& f : files) {
      EXPECT_TRUE(readWholeFile(dest.file(f.name)) == f.content.substr(0, f.declared)) << f.name;
      std::filesystem::remove(dest.file(f.name));  // the next case extracts without a replace prompt
    }
    return sink.bytes;
  }

  ScopedUi ui;
  TempDir dest, modules;
  RunInFolder run{dest};
};

TEST_F(WriterSources, DataThatDoesNotShrinkIsStoredAlsoBeyondTheMemoryLimit) {
  // The in-memory limit lowered, so that the streamed path is taken by files of a test's size.
  const uint8_t kStore = 0x30, kM3 = 0x33;
  const uint16_t kSolidFlag = 0x0010;
  struct Case {
    const char* what;
    bool solid;
    std::vector<File> files;
    std::vector<HeaderSeen> expected;  // flags compared in the solid bit only
  } cases[] = {
      {"streamed noise", false,
       {whole("a.bin", noise(300000, 1)), whole("b.txt", lines(9000))},
       {{0, kStore}, {0, kM3}}},
      // From 4 MiB on a solid file that does not shrink is stored too, and the next file starts a
      // new solid stream, because the decoder's window never saw the stored bytes.
      {"solid noise of 5 MiB", true,
       {whole("a.txt", lines(20000)), whole("b.bin", noise(5 << 20, 2)), whole("c.txt", lines(20000)),
        whole("d.txt", lines(3000))},
       {{0, kM3}, {kSolidFlag, kStore}, {0, kM3}, {kSolidFlag, kM3}}},
      // Smaller noise stays compressed in a solid archive: a restart would cost the next files
      // their window.
      {"solid noise of 300 KB", true,
       {whole("a.txt", lines(2000)), whole("b.bin", noise(300000, 3)), whole("c.txt", lines(2000))},
       {{0, kM3}, {kSolidFlag, kM3}, {kSolidFlag, kM3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOptions o;
    o.method = 3;
    o.solid = c.solid;
    o.holdLimit = 64 * 1024;
    std::vector<HeaderSeen> seen = fileHeaders(packAndExtract(o, c.files));
    ASSERT_EQ(seen.size(), c.expected.size());
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i].method, c.expected[i].method) << c.files[i].name;
      EXPECT_EQ(seen[i].flags & kSolidFlag, c.expected[i].flags) << c.files[i].name;
    }
  }
}

TEST_F(WriterSources, FileThatGrewIsCutAtItsScannedSize) {
  struct Case {
    const char* what;
    WriterOptions options;
    std::string content;
  };
  std::vector<Case> cases(4);
  cases[0] = {"stored", WriterOptions(), lines(100)};
  cases[1] = {"held in memory", WriterOptions(), lines(3000)};
  cases[1].options.method = 2;
  cases[2] = {"streamed", cases[1].options, lines(6000)};
  cases[2].options.holdLimit = 1000;
  cases[3] = {"streamed noise, stored after a second reading", cases[2].options, noise(100000, 4)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> grew;
    std::vector<File> files = {{"grown.dat", c.content, c.content.size() / 2}, whole("same.txt", lines(50))};
    packAndExtract(c.options, files, &grew);
    EXPECT_EQ(grew, (std::vector<bool>{true, false}));
  }
}

TEST(WriterSourcesShrunk, FileThatShrankFailsTheArchive) {
  // A header cannot promise bytes that are not there: the archive is not finished.
  for (uint64_t hold : {uint64_t(64) << 20, uint64_t(100)}) {
    MemorySink sink;
    WriterOptions o;
    o.method = 1;
    o.holdLimit = hold;
    ArchiveWriter w(sink, o);
    w.begin();
    EntryInfo e;
    e.name = "x";
    e.size = 5000;
    MemorySource src(lines(100).substr(0, 4000));
    EXPECT_THROW(w.addFile(e, src), PackError) << hold;
  }
}

TEST(MemoryBudget, ThreadsFitTheBudget) {
  WriterOptions o;
  o.method = 3;
  o.ppm = Method29Options::Ppm::Auto;
  o.ppmMemoryMb = 128;
  const uint64_t MiB = 1 << 20;
  // The PPMd model is part of a thread's need; so is the largest file, twice held.
  EXPECT_GE(compressionMemoryPerThread(o, 10 * MiB), 128 * MiB + 20 * MiB);
  WriterOptions lz = o;
  lz.ppm = Method29Options::Ppm::Never;
  EXPECT_LT(compressionMemoryPerThread(lz, 10 * MiB), compressionMemoryPerThread(o, 10 * MiB) - 127 * MiB);

  uint64_t per = compressionMemoryPerThread(o, MiB);
  struct Case {
    unsigned requested;
    uint64_t budget;
    unsigned expected;
  } cases[] = {{8, per * 8, 8}, {8, per * 3 + per / 2, 3}, {8, per / 2, 1}, {2, per * 100, 2}};
  if (addressSpaceLimit()) GTEST_SKIP() << "a ulimit -v of the test run lowers every budget";
  for (const Case& c : cases) {
    ThreadPlan plan = planThreads(c.requested, o, MiB, c.budget);
    EXPECT_EQ(plan.threads, c.expected) << c.requested << " threads, budget " << c.budget;
    EXPECT_GE(plan.aheadBytes, MiB);
  }
}

// -m5 by default compresses each file twice, LZ alone and with PPMd tried (two encoders, each
// with its binary-tree match finder, and the model): one thread on a 6 MB text file peaks at
// about 130 MB with -mpm8, which the estimate must cover so that -mm and ulimit -v hold.
TEST(MemoryBudget, TheFifthLevelCountsBothEncoders) {
  const uint64_t MiB = 1 << 20;
  WriterOptions o;
  o.method = 5;
  o.filters = true;
  o.ppm = Method29Options::Ppm::Auto;
  o.ppmMinGainPercent = 10;
  o.ppmMemoryMb = 8;
  EXPECT_GE(compressionMemoryPerThread(o, 6 * MiB), 124 * MiB);
  WriterOptions single = o;  // -mp: one encoder, PPMd inside it
  single.ppmMinGainPercent = 0;
  EXPECT_LT(compressionMemoryPerThread(single, 6 * MiB), compressionMemoryPerThread(o, 6 * MiB) - 40 * MiB);
}

}  // namespace
