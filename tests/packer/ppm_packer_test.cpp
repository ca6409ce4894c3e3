// PPMd blocks chosen by the method-29 packer: block headers checked byte by byte, and archives
// with PPMd data read back by the module's own extraction run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "archive_writer.h"
#include "extract/extraction_job.h"
#include "installer/main_flow.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "method29_encoder.h"
#include "packer_test_support.h"
#include "test_support.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::string;

// Lines of words: text as far as the packer's test for text-like data goes.
Bytes wordText(size_t size, uint32_t seed) {
  static const char* words[] = {"the",    "installer", "copies", "files", "into", "a",      "folder",
                                "and",    "reads",     "its",    "script", "from", "archive", "comment",
                                "window", "path",      "of",     "setup", "EXIT", "(1)",    "--help"};
  std::mt19937 rng(seed);
  Bytes out;
  size_t line = 0;
  while (out.size() < size) {
    out += words[rng() % (sizeof words / sizeof words[0])];
    line++;
    out += (line % 11 == 0) ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

// Words in Cyrillic and Greek letters (two-byte UTF-8 sequences) between ASCII spaces.
Bytes utf8Text(size_t size, uint32_t seed) {
  static const char* words[] = {"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0",
                                "\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF", "\xD0\xB8", "\xCE\xBA\xCE\xB1\xCE\xB9"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    out += words[rng() % 5];
    out += rng() % 9 ? ' ' : '\n';
  }
  out.resize(size);
  return out;
}

// Records with counters, zeros and bytes above 0x7F: compressible, but not text.
Bytes records(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t i = 0; out.size() < size; i++) {
    const char rec[8] = {char(i), char(i >> 8), 0, 0, char(rng() % 4), char(0xFF), char(0x80 | (rng() & 3)), 0};
    out.append(rec, 8);
  }
  out.resize(size);
  return out;
}

// Text with long repeats far apart and long runs of one byte.
Bytes repeatsAndRuns(size_t size, uint32_t seed) {
  Bytes paragraph = wordText(1500, seed + 1);
  Bytes out;
  uint32_t k = 0;
  while (out.size() < size) {
    out += paragraph;
    out += wordText(3000, seed + 2 + k++);
    out += Bytes(100 + k % 200, k % 2 ? '-' : ' ');
  }
  out.resize(size);
  return out;
}

// `count` copies of `byte` spread over the text.
Bytes sprinkled(Bytes text, char byte, size_t count) {
  for (size_t i = 0; i < count; i++) text[(i * 7919 + 13) % text.size()] = byte;
  return text;
}

// ---------------------------------------------------------------- the encoder's output

struct Packed {
  std::vector<Bytes> files;  // packed data per file
  Method29Encoder::Stats stats;
};

Packed pack(const std::vector<Bytes>& files, bool solid, const Method29Options& o) {
  Packed result;
  Bytes* target = nullptr;
  Method29Encoder enc(o, [&](const uint8_t* d, size_t n) { target->append(reinterpret_cast<const char*>(d), n); });
  for (size_t i = 0; i < files.size(); i++) {
    result.files.emplace_back();
    target = &result.files.back();
    enc.beginFile(files[i].size(), solid && i > 0);
    enc.write(reinterpret_cast<const uint8_t*>(files[i].data()), files[i].size());
    enc.endFile();
  }
  result.stats = enc.stats();
  return result;
}

// One decoder for the run, as an extraction run has.
std::vector<Bytes> unpack(const Packed& p, const std::vector<Bytes>& originals, bool solid) {
  MemoryIo<Bytes> io;
  LzDecoder dec;
  dec.create(io);
  std::vector<Bytes> out;
  for (size_t i = 0; i < p.files.size(); i++) {
    io.serve(p.files[i]);
    dec.setDestSize(originals[i].size());
    dec.decodeFile(29, solid && i > 0);
    out.push_back(io.out);
  }
  dec.destroy();
  return out;
}

Method29Options ppmOptions(Method29Options::Ppm use, int order, int mb, int level = 3) {
  Method29Options o;
  o.level = level;
  o.ppm = use;
  o.ppmOrder = order;
  o.ppmMemoryMb = mb;
  return o;
}

uint8_t byteAt(const Bytes& b, size_t i) { return static_cast<uint8_t>(b.at(i)); }

TEST(PpmPacker, ResetHeaderCarriesOrderAndMemory) {
  // Flags: 0x80 PPMd, 0x20 reset, low five bits the order code; then memory in MiB - 1.
  struct Case {
    int order, mb;
    uint8_t flags, memory;
  } cases[] = {
      {2, 1, 0xA1, 0x00},  {8, 16, 0xA7, 0x0F},   {16, 256, 0xAF, 0xFF},
      {20, 8, 0xB0, 0x07},  // 20 is not codable: 19
      {25, 64, 0xB2, 0x3F}, {64, 32, 0xBF, 0x1F},
  };
  Bytes text = wordText(20000, 1);
  for (const Case& c : cases) {
    Packed p = pack({text}, false, ppmOptions(Method29Options::Ppm::Always, c.order, c.mb));
    ASSERT_GE(p.files[0].size(), 6u);
    EXPECT_EQ(byteAt(p.files[0], 0), c.flags) << c.order;
    EXPECT_EQ(byteAt(p.files[0], 1), c.memory) << c.order;
    EXPECT_EQ(p.stats.tableSets, 0u);  // no LZ table set at all: escape 2 ends the file
    EXPECT_EQ(unpack(p, {text}, false)[0], text) << c.order;
  }
}

TEST(PpmPacker, FrequentEscapeByteMovesToARareOne) {
  // Byte 2, the escape at a file start, is frequent here; no byte 0 occurs: the header moves the
  // escape to 0 (flag 0x40 and the byte after the memory byte).
  Bytes text = sprinkled(wordText(50000, 2), '\x02', 2000);
  Packed p = pack({text}, false, ppmOptions(Method29Options::Ppm::Always, 8, 16));
  EXPECT_EQ(byteAt(p.files[0], 0), 0xE7);
  EXPECT_EQ(byteAt(p.files[0], 1), 0x0F);
  EXPECT_EQ(byteAt(p.files[0], 2), 0x00);
  EXPECT_EQ(unpack(p, {text}, false)[0], text);
}

TEST(PpmPacker, SolidFileContinuesTheModel) {
  std::vector<Bytes> files = {wordText(40000, 3), wordText(30000, 4), sprinkled(wordText(30000, 5), '\x02', 3)};
  Packed p = pack(files, true, ppmOptions(Method29Options::Ppm::Auto, 6, 4));
  EXPECT_EQ(byteAt(p.files[0], 0), 0xA5);
  // Later files: a header without reset and without a new escape byte, then the coder's bytes.
  EXPECT_EQ(byteAt(p.files[1], 0), 0x80);
  EXPECT_EQ(byteAt(p.files[2], 0), 0x80);
  EXPECT_EQ(p.stats.ppmResets, 1u);
  EXPECT_EQ(unpack(p, files, true), files);
  // What the second file learnt from the first makes it smaller than on its own.
  Packed alone = pack({files[1]}, false, ppmOptions(Method29Options::Ppm::Auto, 6, 4));
  EXPECT_LT(p.files[1].size() + 200, alone.files[0].size());
}

// ---------------------------------------------------------------- block switching and escapes

struct FlowCase {
  const char* what;
  std::vector<Bytes> files;
  bool solid;
  Method29Options options;
  // What the encoder must have sent.
  uint64_t minPpmBlocks, minTableSets, minMatches, minRuns;
};

Method29Options alwaysMatching(Method29Options o) {
  o.ppmAlwaysMatch = true;
  return o;
}

std::vector<FlowCase> flowCases() {
  using P = Method29Options::Ppm;
  Bytes lzPpmLz = records(600000, 1) + wordText(700000, 6) + records(600000, 2);
  Bytes ppmLz = wordText(400000, 7) + records(400000, 3);
  return {
      {"text by content", {wordText(300000, 8)}, false, ppmOptions(P::Auto, 8, 16), 1, 0, 0, 0},
      {"LZ, PPMd, LZ in one file", {lzPpmLz}, false, ppmOptions(P::Auto, 8, 16), 1, 2, 0, 0},
      {"same at the strongest level", {lzPpmLz}, false, ppmOptions(P::Auto, 8, 16, 5), 1, 2, 0, 0},
      // A file that ends in PPMd after LZ blocks of the stream ends in LZ, so that the next
      // solid file starts with a header.
      {"solid: text, mixed, empty, text",
       {wordText(100000, 9), ppmLz, wordText(300000, 10), Bytes(), wordText(50000, 11)},
       true, ppmOptions(P::Auto, 12, 8), 4, 2, 0, 0},
      {"UTF-8 text", {utf8Text(300000, 17)}, false, ppmOptions(P::Auto, 8, 16), 1, 0, 0, 0},
      {"escape byte in the data", {sprinkled(wordText(200000, 12), '\x02', 5)}, false,
       ppmOptions(P::Auto, 8, 16), 1, 0, 0, 0},
      // At a low order the model codes repeats poorly: matches pay.
      {"matches where they pay", {repeatsAndRuns(600000, 13)}, false, ppmOptions(P::Auto, 3, 8), 1, 0, 50, 0},
      {"every match and run", {repeatsAndRuns(600000, 13)}, false, alwaysMatching(ppmOptions(P::Auto, 16, 32)),
       1, 0, 50, 50},
      {"memory runs out (order 64, 1 MB)", {wordText(900000, 14), repeatsAndRuns(500000, 15)}, true,
       alwaysMatching(ppmOptions(P::Always, 64, 1)), 2, 0, 1, 1},
      {"never", {wordText(300000, 16)}, false, ppmOptions(P::Never, 8, 16), 0, 1, 0, 0},
  };
}

TEST(PpmPacker, BlocksAndEscapesDecode) {
  for (const FlowCase& c : flowCases()) {
    Packed p = pack(c.files, c.solid, c.options);
    EXPECT_GE(p.stats.ppmBlocks, c.minPpmBlocks) << c.what;
    if (c.minPpmBlocks == 0) {
      EXPECT_EQ(p.stats.ppmBlocks, 0u) << c.what;
    }
    EXPECT_GE(p.stats.tableSets, c.minTableSets) << c.what;
    EXPECT_GE(p.stats.ppmMatches, c.minMatches) << c.what;
    EXPECT_GE(p.stats.ppmRuns, c.minRuns) << c.what;
    EXPECT_TRUE(unpack(p, c.files, c.solid) == c.files) << c.what;
  }
}

// ---------------------------------------------------------------- through the extraction run

class PpmArchive : public ::testing::Test {
 protected:
  ScopedUi ui;
  TempDir dest, modules;
  RunInFolder run{dest};
};

TEST_F(PpmArchive, ModuleExtractsPpmData) {
  for (const FlowCase& c : flowCases()) {
    if (c.options.level != 3) continue;
    WriterOptions o;
    o.method = c.options.level;
    o.solid = c.solid;
    o.ppm = c.options.ppm;
    o.ppmOrder = c.options.ppmOrder;
    o.ppmMemoryMb = c.options.ppmMemoryMb;
    if (c.options.ppmAlwaysMatch) continue;  // not a writer option
    MemorySink sink;
    ArchiveWriter w(sink, o);
    w.begin();
    for (size_t i = 0; i < c.files.size(); i++) {
      EntryInfo e;
      e.name = "f" + std::to_string(i) + ".txt";
      e.size = c.files[i].size();
      e.mtime.year = 2024, e.mtime.month = 1, e.mtime.day = 2;
      e.attributes = 0x20;
      MemorySource src(c.files[i]);
      w.addFile(e, src);
    }
    w.finish();
    std::string path = modules.file("setup.exe");
    writeWholeFile(path, "MZ-stub-" + sink.bytes);

    errorState.resultCode = ExitOk;
    extractArchive(path.c_str());
    EXPECT_EQ(errorState.resultCode, ExitOk) << c.what << "\n" << ui.ui.allText();
    for (size_t i = 0; i < c.files.size(); i++) {
      std::string name = dest.file("f" + std::to_string(i) + ".txt");
      EXPECT_TRUE(readWholeFile(name) == c.files[i]) << c.what << " " << name;
      std::filesystem::remove(name);
    }
  }
}

}  // namespace
