// Damaged installers and unattended runs, with the real packer and the real console module:
// bytes of a built installer are changed at places found by walking its blocks here, without
// the module's reader, and every damage must be reported, fail the run and create nothing wrong.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
// The console shows archived names with the local separator.
std::string shownName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// One block of an archive as its bytes say, found without the module's code.
struct Block {
  size_t offset = 0;
  uint8_t type = 0;
  size_t headerSize = 0;
  size_t dataSize = 0;  // packed data behind the header
  std::string name;     // file and service headers
};

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

std::vector<Block> walkBlocks(const std::string& bytes) {
  static const std::string marker("Kiv!\x1A\x07\x00", 7);
  std::vector<Block> blocks;
  size_t pos = bytes.find(marker);
  if (pos == std::string::npos) return blocks;
  pos += marker.size();
  while (pos + 7 <= bytes.size()) {
    Block b;
    b.offset = pos;
    b.type = uint8_t(bytes[pos + 2]);
    uint32_t flags = le(bytes, pos + 3, 2);
    b.headerSize = le(bytes, pos + 5, 2);
    if (b.type == 0x74 || b.type == 0x7A) {
      uint64_t packed = le(bytes, pos + 7, 4);
      if (flags & 0x0100) packed |= uint64_t(le(bytes, pos + 32, 4)) << 32;
      b.dataSize = size_t(packed);
      size_t nameAt = pos + ((flags & 0x0100) ? 40 : 32);
      b.name = bytes.substr(nameAt, le(bytes, pos + 26, 2));
    } else if (b.type != 0x73 && b.type != 0x7B && (flags & 0x8000)) {
      b.dataSize = le(bytes, pos + 7, 4);
    }
    blocks.push_back(b);
    if (b.type == 0x7B || b.headerSize < 7) break;
    pos += b.headerSize + b.dataSize;
  }
  return blocks;
}

const Block* findBlock(const std::vector<Block>& blocks, uint8_t type, const std::string& name = "") {
  for (const Block& b : blocks)
    if (b.type == type && (name.empty() || b.name == name)) return &b;
  return nullptr;
}

std::set<std::string> createdPaths(const std::string& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    paths.insert(fs::relative(it->path(), root).string());
  return paths;
}

class DamagedInstaller : public testing::Test {
 protected:
  TempDir tmp;
  std::string payload = tmp.file("payload");
  std::string run = tmp.file("run");
  std::string record = tmp.file("record.txt");
  const std::set<std::string> expected = {"dest", "dest/a.txt", "dest/sub", "dest/sub/b.txt", "dest/sub/c.txt"};

  void SetUp() override {
    ASSERT_FALSE(binaryPath("kivpack").empty());
    if (fs::file_size(binaryPath("kivsfx")) > 0x7FFF0) GTEST_SKIP() << "module larger than its marker scan";
    fs::create_directories(payload + "/sub");
    writeWholeFile(payload + "/a.txt", "first file\n");
    writeWholeFile(payload + "/sub/b.txt", "second file, a little longer\n");
    writeWholeFile(payload + "/sub/c.txt", std::string(3000, 'c'));
    fs::copy_file(binaryPath("tests/record_args"), tmp.file("record_args"));
  }

  // An installer of the payload whose script installs into dest and runs a pre-setup program.
  std::string build(const std::string& method, const std::string& extraScript = "") {
    std::string script = "Path=.\\dest\nPresetup=\"" + tmp.file("record_args") + "\" pre\n" + extraScript;
    writeWholeFile(tmp.file("script.txt"), script);
    std::string out = tmp.file("setup" + method);
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", method, "-sfx" + binaryPath("kivsfx"),
                                  "-z" + tmp.file("script.txt"), out, payload + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
  }

  RunOptions options(const std::string& input = "") {
    RunOptions o;
    o.workingDir = run;
    o.input = input;
    o.environment = {{"KIV_RECORD", record}};
    return o;
  }

  // Writes `bytes` as an installer into a fresh run folder and runs it silently.
  ProcessResult runDamaged(const std::string& bytes, const std::vector<std::string>& args = {"-s"}) {
    fs::remove_all(run);
    fs::create_directories(run);
    fs::remove(record);
    std::string installer = tmp.file("damaged");
    writeWholeFile(installer, bytes);
    chmod(installer.c_str(), 0755);
    std::vector<std::string> argv = {installer};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options());
  }

  ProcessResult testWithKivpack() { return runProgram({binaryPath("kivpack"), "t", tmp.file("damaged")}); }
};

TEST_F(DamagedInstaller, BlocksAreFoundByTheTestsOwnWalk) {
  std::string bytes = readWholeFile(build("-m3"));
  std::vector<Block> blocks = walkBlocks(bytes);
  ASSERT_NE(findBlock(blocks, 0x7A, "CMT"), nullptr);
  ASSERT_NE(findBlock(blocks, 0x74, "sub\\b.txt"), nullptr) << "names are stored with backslashes";
  ASSERT_EQ(blocks.back().type, 0x7B);
  EXPECT_EQ(blocks.back().offset + blocks.back().headerSize, bytes.size());
  // The intact installer installs everything.
  ProcessResult r = runDamaged(bytes);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(createdPaths(run), expected) << r.output;
  EXPECT_EQ(readWholeFile(run + "/dest/sub/b.txt"), "second file, a little longer\n");
  EXPECT_NE(readWholeFile(record).find("[pre]"), std::string::npos);
}

// Damage at known places: the run fails with the code of its kind, says what is damaged, and
// creates nothing for the damaged part.
TEST_F(DamagedInstaller, KnownDamageIsReportedAndFails) {
  enum Where { TypeByte, NameByte, CheckByte, ScriptData, ScriptName, EndBlock, MainHeader, CutInHeader, CutBeforeStart };
  struct Case {
    const char* what;
    Where where;
    int exitCode;
    std::vector<std::string> shown;   // texts the output must hold
    std::set<std::string> created;    // exactly these paths exist afterwards
    bool presetupRuns;
  } cases[] = {
      {"file type 0x74 to 0x75", TypeByte, 3, {"\"sub\\b.txt\" header is corrupt"}, {"dest", "dest/a.txt"}, true},
      {"file name byte", NameByte, 3, {">ub\\b.txt\" header is corrupt"}, {"dest", "dest/a.txt", "dest/sub", "dest/sub/c.txt"}, true},
      {"file check value", CheckByte, 3, {"\"sub\\b.txt\" header is corrupt"}, {"dest", "dest/a.txt", "dest/sub", "dest/sub/c.txt"}, true},
      {"script data", ScriptData, 3, {"The archive comment is corrupt"}, {}, false},
      {"script header", ScriptName, 3, {"The archive comment header is corrupt"}, {}, false},
      {"end block", EndBlock, 3, {"header is corrupt"}, {"dest", "dest/a.txt", "dest/sub", "dest/sub/b.txt", "dest/sub/c.txt"}, true},
      {"main header", MainHeader, 3, {"The archive header is corrupt"}, {}, false},
      {"cut inside a file header", CutInHeader, 3, {"damaged: Unexpected end of archive"}, {"dest", "dest/a.txt"}, true},
      {"cut before the archive starts", CutBeforeStart, 2, {"damaged: The archive is either in unknown format or damaged"}, {}, false},
  };
  for (const char* method : {"-m0", "-m3"}) {
    std::string intact = readWholeFile(build(method));
    std::vector<Block> blocks = walkBlocks(intact);
    const Block* b = findBlock(blocks, 0x74, "sub\\b.txt");
    const Block* cmt = findBlock(blocks, 0x7A, "CMT");
    ASSERT_TRUE(b && cmt);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.what);
      std::string bytes = intact;
      switch (c.where) {
        case TypeByte: bytes[b->offset + 2] = 0x75; break;
        case NameByte: bytes[b->offset + 32] = '>'; break;
        case CheckByte: bytes[b->offset] ^= 0x10; break;
        case ScriptData: bytes[cmt->offset + cmt->headerSize + cmt->dataSize / 2] ^= 0x04; break;
        case ScriptName: bytes[cmt->offset + 32] ^= 0x01; break;
        case EndBlock: bytes[blocks.back().offset + 4] ^= 0x20; break;
        case MainHeader: bytes[blocks.front().offset + 8] ^= 0x01; break;
        case CutInHeader: bytes.resize(b->offset + 20); break;
        case CutBeforeStart: bytes.resize(blocks.front().offset - 3); break;
      }
      ProcessResult r = runDamaged(bytes);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
      for (const std::string& text : c.shown) EXPECT_NE(r.output.find(shownName(text)), std::string::npos) << r.output;
      EXPECT_EQ(createdPaths(run), c.created) << r.output;
      EXPECT_EQ(fs::exists(record), c.presetupRuns) << r.output;
      // kivpack's test of the same file fails as well and says why.
      ProcessResult t = testWithKivpack();
      EXPECT_NE(t.exitCode, 0) << t.output;
      EXPECT_EQ(t.output.find("0 failed"), std::string::npos) << t.output;
    }
  }
}

TEST_F(DamagedInstaller, FailuresOutsideTheArchiveEndWithTheirCodeAndName) {
  // The module without any archive is no installer.
  ProcessResult r = runDamaged(readWholeFile(binaryPath("kivsfx")));
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("damaged: The archive is either in unknown format or damaged"), std::string::npos)
      << r.output;
  EXPECT_TRUE(createdPaths(run).empty());

  // A destination below a file cannot be created.
  std::string bytes = readWholeFile(build("-m3", "Path=.\\blocker\\dest\n"));
  fs::remove_all(run);
  fs::create_directories(run);
  writeWholeFile(run + "/blocker", "a file");
  std::string installer = tmp.file("blocked");
  writeWholeFile(installer, bytes);
  chmod(installer.c_str(), 0755);
  r = runProgram({installer, "-s"}, options());
  EXPECT_EQ(r.exitCode, 9) << r.output;
  EXPECT_NE(r.output.find("\"blocker\\dest\"\nfolder is not accessible"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(record)) << "nothing is run when nothing could be installed";
}

// A seeded sweep of single-bit flips in block headers: every one is damage that matters.
TEST_F(DamagedInstaller, RandomHeaderFlipsNeverPassUnnoticed) {
  std::string intact = readWholeFile(build("-m3"));
  std::vector<Block> blocks = walkBlocks(intact);
  ASSERT_GE(blocks.size(), 6u);
  std::mt19937 random(20261213);
  for (int i = 0; i < 300; i++) {
    const Block& b = blocks[random() % blocks.size()];
    size_t at = random() % b.headerSize;
    int bit = int(random() % 8);
    std::string bytes = intact;
    bytes[b.offset + at] = char(bytes[b.offset + at] ^ (1 << bit));
    SCOPED_TRACE("flip " + std::to_string(i) + ": block type " + std::to_string(b.type) + " '" + b.name +
                 "' header byte " + std::to_string(at) + " bit " + std::to_string(bit));
    ProcessResult r = runDamaged(bytes);
    EXPECT_NE(r.exitCode, 0) << r.output;
    std::set<std::string> created = createdPaths(run);
    for (const std::string& path : created) EXPECT_EQ(expected.count(path), 1u) << path << "\n" << r.output;
    bool beforeFiles = b.type == 0x73 || b.type == 0x7A;
    if (beforeFiles) {
      EXPECT_TRUE(created.empty()) << r.output;
      EXPECT_FALSE(fs::exists(record)) << "no pre-setup program with a damaged script";
    }
    bool reported = r.output.find("header is corrupt") != std::string::npos ||
                    r.output.find("Unexpected end of archive") != std::string::npos;
    EXPECT_TRUE(reported) << r.output;
    // A damaged file header is named, unless the flip hit the bytes that say where its name is
    // (flags, header size, name size) or the name itself; a service block keeps "- ???" behind it.
    bool nameIntact = at != 3 && at != 4 && at != 5 && at != 6 && (at < 26 || at > 27) && at < 32;
    if (b.type == 0x74 && nameIntact) {
      EXPECT_NE(r.output.find("The file \"" + shownName(b.name)), std::string::npos) << r.output;
    }
  }
}

// Unattended runs never ask; a prompt that no answer can reach cancels the run.
TEST_F(DamagedInstaller, SilentRunsNeverAskAndUnansweredPromptsCancel) {
  std::string installer = build("-m3");
  auto freshRunWithOldFile = [&] {
    fs::remove_all(run);
    fs::create_directories(run + "/dest");
    writeWholeFile(run + "/dest/a.txt", "old\n");
  };
  // Silent, no Overwrite line: the prompt's default (replace) is taken without reading the input.
  freshRunWithOldFile();
  ProcessResult r = runProgram({installer, "-s"}, options("n\nn\nn\n"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("already exists"), std::string::npos) << r.output;
  EXPECT_EQ(readWholeFile(run + "/dest/a.txt"), "first file\n");

  // Interactive, input ends at the replace prompt: cancelled, not skipped.
  freshRunWithOldFile();
  r = runProgram({installer}, options("\n"));
  EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_EQ(readWholeFile(run + "/dest/a.txt"), "old\n");

  // An empty answer or a key of no choice asks again, until an answer comes.
  freshRunWithOldFile();
  r = runProgram({installer}, options("\n\nq\ny\n"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(run + "/dest/a.txt"), "first file\n");
  size_t asked = 0;
  for (size_t at = 0; (at = r.output.find("[C]ancel: ", at)) != std::string::npos; at++) asked++;
  EXPECT_EQ(asked, 3u) << r.output;

  // Silent, the disk fills up: the write error ends the run without a retry question.
  fs::remove_all(run);
  fs::create_directories(run);
  RunOptions full = options("r\nr\nr\nr\n");
  full.fileSizeLimit = 1000;
  r = runProgram({installer, "-s"}, full);
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_EQ(r.output.find("etry"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Write error in the file sub/c.txt"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(run + "/dest/sub/c.txt")) << "a partial file is not left behind";
}

}  // namespace
#endif
