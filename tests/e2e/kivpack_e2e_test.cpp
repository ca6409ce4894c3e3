// kivpack and the installer module as a user runs them: real binaries in child processes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e_support.h"
#include "platform/crc32.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Times passed to setMtime here count nanoseconds: 1615000001 * kSecond + 123456700 is 123456700
// ns past a whole second, which the listing test expects to see as the fraction .1234567.
constexpr int64_t kSecond = 1000000000;

// Empty when the binary was not built; the installer fixture asserts on that, while the archive
// tests find out through the run that follows.
std::string kivpack() { return binaryPath("kivpack"); }

// A tree with nested and empty folders, empty files, names inside and outside the Basic Multilingual
// Plane, a read-only file, and times with odd seconds and sub-second parts (in 100 ns steps, which
// the archive keeps).
void makeSampleTree(const std::string& root) {
  struct File {
    const char* path;
    std::string content;
  } files[] = {
      {"top.txt", "top level\n"},
      {"empty.bin", ""},
      {"readonly.txt", "do not touch\n"},
      {"docs/readme.md", "# Readme\n"},
      {"docs/nested/deeper/leaf.txt", "leaf\n"},
      {"docs/nested/deeper/empty.txt", ""},
      {"\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "nihongo\n"},
      {"\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9/\xF0\x9F\x98\x80 smile.txt", "smile\n"},
  };
  // Folders that no file lands in are made here, since writing the files creates only the folders
  // on their own paths.
  fs::create_directories(root + "/docs/nested/empty-dir");
  fs::create_directories(root + "/empty-top");
  std::string binary;
  // 70000 bytes with no short repeat. The listing test counts on this size: 70000 plus the 51
  // bytes of the text files gives its 70051. The product stays below 2^31 for every i (69999 *
  // 7919 is about 5.5e8).
  for (int i = 0; i < 70000; i++) binary += char((i * 7919) >> 3);
  // Each file gets a time of its own: the first has 0.1234567 s past an odd second, and each later
  // one is 3607 s and 100 ns later. Every step is a whole number of 100 ns units, so the archive
  // keeps the times exactly.
  int64_t t = int64_t(1615000001) * kSecond + 123456700;
  for (const File& f : files) {
    fs::create_directories(fs::path(root + "/" + f.path).parent_path());
    writeWholeFile(root + "/" + f.path, f.content);
    setMtime(root + "/" + f.path, t);
    t += 3607 * kSecond + 100;
  }
  writeWholeFile(root + "/binary.dat", binary);
  // Set after the loop with a whole-second time, so binary.dat differs from the others in having
  // no sub-second part.
  setMtime(root + "/binary.dat", int64_t(1600000000) * kSecond);
  // Made read-only only after it has been written, because writing it needs write permission; the
  // listing expects the R attribute from this.
  chmod((root + "/readonly.txt").c_str(), 0444);
  // Folders last, deepest first, so that creating their contents does not move their times.
  const char* folders[] = {"docs/nested/empty-dir", "docs/nested/deeper", "docs/nested", "docs", "empty-top",
                           "\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9"};
  // Folder times go up by 61 s and 5000 ns per folder, again in whole 100 ns units, and are set
  // last because adding an entry to a folder changes its time.
  for (const char* d : folders) {
    setMtime(root + "/" + d, t);
    t += 61 * kSecond + 5000;
  }
}

ProcessResult pack(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
  std::vector<std::string> argv = {kivpack()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

// Names of the entries directly in `dir`, in the order the iterator gives them, which is
// unspecified; callers compare against a single name, so the order never matters.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class InstallerRun : public ::testing::Test {
 protected:
  TempDir tmp;
  // Members are initialised in declaration order, so tmp exists before src and dest are named from
  // it.
  std::string src = tmp.file("src"), dest = tmp.file("dest");

  void SetUp() override {
    ASSERT_FALSE(kivpack().empty()) << "kivpack not built in " << binaryDir();
    makeSampleTree(src);
    fs::create_directories(dest);
    // The script uses CRLF line ends, so the installer must read such lines.
    writeWholeFile(tmp.file("script.txt"), "Title=End-to-end\r\nOverwrite=1\r\n");
  }

  // Sanitizer builds of the module are larger than the part of its file the module searches for
  // its archive.
  static bool tooLargeForMarkerScan(const std::string& module) { return fs::file_size(module) > 0x7FFF0; }

  std::string buildInstaller(const std::string& module, const std::string& name) {
    // The "/." source packs what is inside src rather than the folder itself, so the installer
    // recreates the tree directly in dest and readTree can compare the two roots. A failed pack is
    // only recorded, and the path is returned either way.
    ProcessResult r = pack({"a", "-y", "-sfx" + module, "-z" + tmp.file("script.txt"), tmp.file(name), src + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file(name);
  }

  // Runs a Windows installer silently in dest, in the suite's Wine prefix or a fresh one.
  ProcessResult runWindowsInstaller(const std::string& installer) {
    RunOptions run;
    run.workingDir = dest;
    run.environment = {{"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    const char* prefix = std::getenv("WINEPREFIX");
    std::string ownPrefix;
    // Without a shared prefix the run gets a fresh one inside tmp; its wineserver is stopped
    // afterwards with -k so that no server stays on a prefix that TempDir deletes.
    if (!prefix || !*prefix) {
      ownPrefix = tmp.file("wineprefix");
      run.environment.push_back({"WINEPREFIX", ownPrefix});
    }
    ProcessResult r = runProgram({kWine, installer, "-s"}, run);
    r.output = withoutWineNotes(r.output);
    if (!ownPrefix.empty()) runProgram({kWineServer, "-k"}, run);
    return r;
  }

  void expectSameTree(const ProcessResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // An empty difference text means both trees read the same, including everything readTree
    // records.
    EXPECT_EQ(describeDifferences(readTree(src), readTree(dest)), "") << r.output;
  }
};

TEST_F(InstallerRun, NativeModuleRecreatesTheTree) {
  std::string module = binaryPath("kivsfx");
  ASSERT_FALSE(module.empty());
  if (tooLargeForMarkerScan(module)) GTEST_SKIP() << "module larger than its marker scan";
  std::string installer = buildInstaller(module, "setup");
  RunOptions run;
  run.workingDir = dest;
  expectSameTree(runProgram({installer, "-s"}, run));
}

TEST_F(InstallerRun, MultiVolumeInstallerRecreatesTheTree) {
  std::string module = binaryPath("kivsfx");
  ASSERT_FALSE(module.empty());
  if (tooLargeForMarkerScan(module)) GTEST_SKIP() << "module larger than its marker scan";
  // 64k: the smallest volume kivpack makes.
  ProcessResult r = pack({"a", "-y", "-m0", "-s", "-v64k", "-sfx" + module, "-z" + tmp.file("script.txt"),
                          tmp.file("setup"), src + "/."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(fs::exists(tmp.file("setup.part3")));  // the module fills the first, 70 KB of data two more
  RunOptions run;
  run.workingDir = dest;
  expectSameTree(runProgram({tmp.file("setup.part1"), "-s"}, run));
}

// Both Windows builds: the shipped 32-bit module and the 64-bit one decode the same tree; so does
// the 32-bit module as linked, whose data is stored as it is (its own bytes must not look like the
// start of its archive or of its texts).
TEST_F(InstallerRun, WindowsModulesUnderWineRecreateTheTree) {
  if (shippedModule().empty() || access(kWine, X_OK) != 0) GTEST_SKIP() << "no win32 build or no Wine";
  for (const char* module : {"win32/kivsfx.exe", "win64/kivsfx.exe", "win32/kivsfx-unsqueezed.exe"}) {
    SCOPED_TRACE(module);
    // binaryPath is relative to the native binary directory, so the Windows builds are looked for
    // one level up; any that is missing is skipped.
    std::string path = binaryPath(std::string("../") + module);
    if (path.empty()) continue;  // a build not made here
    fs::remove_all(dest);
    fs::create_directories(dest);
    expectSameTree(runWindowsInstaller(buildInstaller(path, "setup.exe")));
  }
}

TEST(KivpackArchive, SameInputGivesIdenticalBytes) {
  TempDir tmp;
  std::string a = tmp.file("a"), b = tmp.file("b");
  makeSampleTree(a + "/tree");
  // Two packs of one tree in a row must give the same bytes: nothing that varies between runs may
  // reach the archive.
  ProcessResult r1 = pack({"a", "-y", tmp.file("one.kiv"), a + "/tree"});
  ProcessResult r2 = pack({"a", "-y", tmp.file("two.kiv"), a + "/tree"});
  ASSERT_EQ(r1.exitCode, 0) << r1.output;
  ASSERT_EQ(r2.exitCode, 0) << r2.output;
  EXPECT_EQ(readWholeFile(tmp.file("one.kiv")), readWholeFile(tmp.file("two.kiv")));

  // With all times fixed, a copy of the tree made at another time gives the same archive.
  fs::create_directories(b);
  // The copy gets new times, and the chmod makes sure readonly.txt keeps its mode. Only -tf fixes
  // every time, so three and four must match while one, with the tree's own times, must differ
  // from three.
  fs::copy(a + "/tree", b + "/tree", fs::copy_options::recursive);
  chmod((b + "/tree/readonly.txt").c_str(), 0444);
  ProcessResult r3 = pack({"a", "-y", "-tf20240229235959", tmp.file("three.kiv"), a + "/tree"});
  ProcessResult r4 = pack({"a", "-y", "-tf20240229235959", tmp.file("four.kiv"), b + "/tree"});
  ASSERT_EQ(r3.exitCode, 0) << r3.output;
  ASSERT_EQ(r4.exitCode, 0) << r4.output;
  EXPECT_EQ(readWholeFile(tmp.file("three.kiv")), readWholeFile(tmp.file("four.kiv")));
  EXPECT_NE(readWholeFile(tmp.file("one.kiv")), readWholeFile(tmp.file("three.kiv")));

  // Compressed and solid: the encoder is as repeatable as the writer.
  ProcessResult r5 = pack({"a", "-y", "-m4", "-s", tmp.file("five.kiv"), a + "/tree"});
  ProcessResult r6 = pack({"a", "-y", "-m4", "-s", tmp.file("six.kiv"), a + "/tree"});
  ASSERT_EQ(r5.exitCode, 0) << r5.output;
  ASSERT_EQ(r6.exitCode, 0) << r6.output;
  EXPECT_EQ(readWholeFile(tmp.file("five.kiv")), readWholeFile(tmp.file("six.kiv")));
}

TEST(KivpackArchive, ThreadCountDoesNotChangeTheArchive) {
  // Files with words in common, so that what an encoder keeps from one file could reach the next;
  // one that does not shrink (stored) and one above the in-memory limit's neighbours.
  TempDir tmp;
  std::string root = tmp.file("tree");
  makeSampleTree(root);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  uint32_t x = 12345;
  // Each file draws from the first 4 to 8 words (4 + f % 5), and its length grows by 5000 words
  // per file, so the files share words without being copies of each other. The LCG is seeded with
  // a constant, so every run gets the same text.
  for (int f = 0; f < 12; f++) {
    std::string text;
    for (int i = 0; i < 20000 + 5000 * f; i++) {
      x = x * 1103515245u + 12345u;
      text += words[(x >> 16) % (4 + f % 5)];
    }
    writeWholeFile(root + "/words/part" + std::to_string(f) + ".txt", text);
  }
  // More than the encoder's 8 MiB buffer ahead of the others, so that a single encoder would have
  // moved its buffer by the time it reaches them.
  std::string large;
  // The 8 words average 6 bytes, so 1.5 million of them make about 9 MB, more than 8 MiB (8388608
  // bytes).
  for (int i = 0; i < 1500000; i++) {
    x = x * 1103515245u + 12345u;
    large += words[(x >> 16) % 8];
  }
  writeWholeFile(root + "/a-large.txt", large);
  std::string noise;
  // Bits 23 to 30 of the LCG, which do not compress, so this file is stored.
  for (int i = 0; i < 300000; i++) noise += char((x = x * 1103515245u + 12345u) >> 23);
  writeWholeFile(root + "/noise.bin", noise);

  const std::vector<std::vector<std::string>> modes = {{"-m1"}, {"-m3"}, {"-m2", "-s"}, {"-m3", "-v1m"}};
  for (const auto& mode : modes) {
    // `four` starts as a copy of `one` and changes only the thread switch, so the two command
    // lines differ in that alone; -y lets each mode overwrite the previous mode's archives.
    std::vector<std::string> one = {"a", "-y", "-tf20200101000000", "-mt1"}, four = one;
    four[3] = "-mt4";
    one.insert(one.end(), mode.begin(), mode.end());
    four.insert(four.end(), mode.begin(), mode.end());
    one.insert(one.end(), {tmp.file("one.kiv"), root});
    four.insert(four.end(), {tmp.file("four.kiv"), root});
    ProcessResult r1 = pack(one), r4 = pack(four);
    ASSERT_EQ(r1.exitCode, 0) << r1.output;
    ASSERT_EQ(r4.exitCode, 0) << r4.output;
    // With -v1m the archive is split and its first volume is named .part1.kiv; only that first
    // volume is compared.
    std::string first = mode.back() == "-v1m" ? "one.part1.kiv" : "one.kiv";
    std::string other = mode.back() == "-v1m" ? "four.part1.kiv" : "four.kiv";
    std::string bytes = readWholeFile(tmp.file(first));
    // Guards against two empty or truncated outputs passing as equal.
    EXPECT_GT(bytes.size(), 1000u) << mode[0];
    EXPECT_EQ(bytes, readWholeFile(tmp.file(other))) << mode[0];
    ProcessResult t = pack({"t", tmp.file(other)});
    EXPECT_EQ(t.exitCode, 0) << t.output;
  }
}

TEST(KivpackArchive, FailuresLeaveNoArchiveBehind) {
  TempDir tmp;
  std::string out = tmp.file("out");
  fs::create_directories(out);
  fs::permissions(out, fs::perms::all);
  writeWholeFile(tmp.file("ok.txt"), "fine\n");
  writeWholeFile(tmp.file("secret.txt"), "unreadable\n");
  // Mode 0 stops only a user without privileges, so the case that uses this file runs
  // unprivileged; the chmod to 0755 lets that user reach the files in tmp, and old.kiv is given
  // 0666 so that the same run can open it.
  chmod(tmp.file("secret.txt").c_str(), 0);
  chmod(tmp.path().c_str(), 0755);
  // 0x7FFF1 is 524273 bytes, one more than the 524272 that the expected message names as the upper
  // bound.
  writeWholeFile(tmp.file("huge"), std::string(0x7FFF1, 'M'));
  writeWholeFile(out + "/old.kiv", "previous archive");
  chmod((out + "/old.kiv").c_str(), 0666);

  std::string large(300000, 'x');
  writeWholeFile(tmp.file("large.txt"), large);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool unprivileged;
    const char* message;
    uint64_t fileSizeLimit = 0;
  } cases[] = {
      {"disk full", {"a", "-y", "-m0", out + "/old.kiv", tmp.file("large.txt")}, false, "cannot write", 100000},
      {"missing input", {"a", "-y", out + "/new.kiv", tmp.file("no-such-file")}, false, "cannot find"},
      {"missing comment file", {"a", "-y", "-z" + tmp.file("none.txt"), out + "/new.kiv", tmp.file("ok.txt")}, false,
       "cannot open"},
      {"missing module", {"a", "-y", "-sfx" + tmp.file("nomodule"), out + "/new", tmp.file("ok.txt")}, false,
       "cannot open"},
      {"module too large for the marker scan", {"a", "-y", "-sfx" + tmp.file("huge"), out + "/new", tmp.file("ok.txt")},
       false, "7 to 524272 bytes"},
      {"unreadable file", {"a", "-y", out + "/old.kiv", tmp.file("ok.txt"), tmp.file("secret.txt")}, true,
       "secret.txt"},
      {"existing archive without -y", {"a", out + "/old.kiv", tmp.file("ok.txt")}, false, "-y"},
  };
  for (const Case& c : cases) {
    RunOptions run;
    run.asUnprivilegedUser = c.unprivileged;
    run.fileSizeLimit = c.fileSizeLimit;
    ProcessResult r = pack(c.args, run);
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    // Whatever fails, the folder must still hold only old.kiv with its earlier contents: no new
    // archive and no partial one.
    EXPECT_EQ(leftovers(out), std::vector<std::string>{"old.kiv"}) << c.what;
    EXPECT_EQ(readWholeFile(out + "/old.kiv"), "previous archive") << c.what;
  }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line of `name` in a listing.
std::string lineOf(const std::string& listing, const std::string& name) {
  // The name must end its line with a space before it. The result includes the trailing newline.
  // If the name is on the first line, rfind gives npos and start + 1 wraps to 0. Example: in "x\n
  // 1 a\n", " a\n" is found at 4, start is 1, and substr(2, 5) gives " 1 a\n".
  size_t at = listing.find(" " + name + "\n");
  if (at == std::string::npos) return "";
  size_t start = listing.rfind('\n', at);
  return listing.substr(start + 1, at + name.size() + 1 - start);
}

TEST(KivpackInspect, ListShowsWhatTheInstallerWillSee) {
  TempDir tmp;
  makeSampleTree(tmp.file("tree"));
  std::string module = tmp.file("stub-module");
  // The module is only listed, never run, so it just needs to be accepted: "MZ" and 5000 filler
  // bytes.
  writeWholeFile(module, "MZ" + std::string(5000, '\x90'));
  ProcessResult packed = pack({"a", "-y", "-m3", "-sfx" + module, tmp.file("setup"), tmp.file("tree")});
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  ProcessResult r = pack({"l", tmp.file("setup")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The tree is packed as a folder, so "tree" counts as well: 6 folders inside it plus itself make
  // 7, and binary.dat with the 8 text files make 9.
  EXPECT_TRUE(contains(r.output, "9 files, 7 folders, 70051 bytes")) << r.output;

  std::string top = lineOf(r.output, "tree/top.txt");
  char crc[16];
  // The listing shows CRCs as 8 upper-case hex digits.
  snprintf(crc, sizeof crc, "%08X", crc32Of("top level\n", 10));
  time_t secs = 1615000001;
  struct tm local;
  localtime_r(&secs, &local);
  char when[64];
  // The listing shows local time with seven fraction digits, and the first file's 123456700 ns
  // give .1234567.
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S.1234567", &local);
  // Ten bytes do not shrink, so they are stored; the larger file compresses.
  EXPECT_TRUE(contains(top, "....A") && contains(top, " 10 ") && contains(top, crc) && contains(top, "store") &&
              contains(top, when))
      << top << "\n" << r.output;
  EXPECT_TRUE(contains(lineOf(r.output, "tree/binary.dat"), "m3")) << r.output;
  EXPECT_TRUE(contains(lineOf(r.output, "tree/readonly.txt"), ".R..A")) << r.output;
  EXPECT_TRUE(contains(lineOf(r.output, "tree/docs/nested/empty-dir"), "D....")) << r.output;
  EXPECT_FALSE(lineOf(r.output, "tree/\xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9/\xF0\x9F\x98\x80 smile.txt").empty())
      << r.output;
}

TEST(KivpackInspect, DataThatDoesNotShrinkIsStored) {
  TempDir tmp;
  std::string random(1 << 20, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : random) {
    // A fixed xorshift sequence, so the "random" megabyte is the same on every run and does not
    // compress.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x >> 24);
  }
  fs::create_directories(tmp.file("in"));
  writeWholeFile(tmp.file("in/random.bin"), random);
  writeWholeFile(tmp.file("in/text.txt"), std::string(5000, 'a') + "end\n");
  struct Case {
    std::vector<std::string> switches;
    const char* randomMethod;
  } cases[] = {
      {{"-m3"}, "store"},
      {{"-m5", "-psecret", "-v300k"}, "store"},
      // Solid: the next file's matches may reach into this one, so it stays compressed.
      {{"-m3", "-s"}, "m3"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp.file("out"));
    fs::create_directories(tmp.file("out"));
    std::vector<std::string> args = {"a", "-y"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(tmp.file("out/a.kiv"));
    args.push_back(tmp.file("in/."));
    ProcessResult packed = pack(args);
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // Only the encrypted case has a password as its second switch; testing that archive needs the
    // same password.
    bool encrypted = c.switches.size() > 1 && c.switches[1] == "-psecret";
    // With -v300k the megabyte of random data splits into volumes, and the first one is named
    // .part1.kiv.
    std::string first = fs::exists(tmp.file("out/a.kiv")) ? tmp.file("out/a.kiv") : tmp.file("out/a.part1.kiv");
    std::vector<std::string> list = {"l"}, test = {"t"};
    if (encrypted) test.push_back("-psecret");
    list.push_back(first);
    test.push_back(first);
    ProcessResult l = pack(list), t = pack(test);
    EXPECT_TRUE(contains(lineOf(l.output, "random.bin"), c.randomMethod)) << c.switches[0] << "\n" << l.output;
    // The text file does compress, so its method is the level switch without its dash, "m3" or
    // "m5".
    EXPECT_TRUE(contains(lineOf(l.output, "text.txt"), c.switches[0].substr(1))) << l.output;
    EXPECT_EQ(t.exitCode, 0) << t.output;
    EXPECT_TRUE(contains(t.output, "2 files tested, 0 failed")) << t.output;
  }
}

TEST(KivpackInspect, TestDecodesEverythingAndFindsDamage) {
  TempDir tmp;
  makeSampleTree(tmp.file("tree"));
  struct Case {
    std::vector<std::string> packSwitches;
    std::vector<std::string> testSwitches;
    bool damage;
    int exitCode;
    const char* expected;
  } cases[] = {
      {{"-m0"}, {}, false, 0, "9 files tested, 0 failed"},
      {{"-m5", "-s"}, {}, false, 0, "9 files tested, 0 failed"},
      {{"-m3", "-mp"}, {}, false, 0, "9 files tested, 0 failed"},  // text files in PPMd
      {{"-m1", "-s", "-mp", "-mpo64", "-mpm1"}, {}, false, 0, "9 files tested, 0 failed"},
      {{"-m0"}, {}, true, 2, "FAILED  tree/binary.dat"},
      {{"-m2", "-psecret"}, {"-psecret"}, false, 0, "9 files tested, 0 failed"},
      {{"-m2", "-psecret"}, {"-pwrong"}, false, 2, "(wrong password?)"},
      {{"-m1", "-hpsecret"}, {"-psecret"}, false, 0, "9 files tested, 0 failed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a", "-y"};
    args.insert(args.end(), c.packSwitches.begin(), c.packSwitches.end());
    args.push_back(tmp.file("t.kiv"));
    args.push_back(tmp.file("tree"));
    ProcessResult packed = pack(args);
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    if (c.damage) {
      std::string bytes = readWholeFile(tmp.file("t.kiv"));
      std::string binary = readWholeFile(tmp.file("tree/binary.dat"));
      // Only the -m0 case damages the archive, because stored data appears verbatim in it, so the
      // first 64 bytes of binary.dat can be found. The flipped bit, 1000 bytes in, lies inside
      // that file's 70000 bytes.
      size_t at = bytes.find(binary.substr(0, 64));
      ASSERT_NE(at, std::string::npos);
      bytes[at + 1000] ^= 0x10;
      writeWholeFile(tmp.file("t.kiv"), bytes);
    }
    std::vector<std::string> test = {"t"};
    test.insert(test.end(), c.testSwitches.begin(), c.testSwitches.end());
    test.push_back(tmp.file("t.kiv"));
    ProcessResult r = pack(test);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_TRUE(contains(r.output, c.expected)) << r.output;
  }
}

TEST(KivpackCommandLine, UsageAndWrongLines) {
  ProcessResult help = pack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("Usage: kivpack"), std::string::npos);
  ProcessResult none = pack({});
  // No arguments count as a wrong command line and give 7, the same as an unknown switch, while
  // --help ends with 0.
  EXPECT_EQ(none.exitCode, 7);
  ProcessResult bad = pack({"a", "-m9", "x.kiv", "f"});
  EXPECT_EQ(bad.exitCode, 7);
  EXPECT_NE(bad.output.find("unknown switch -m9"), std::string::npos) << bad.output;
  ProcessResult order = pack({"a", "-mpo99", "x.kiv", "f"});
  EXPECT_EQ(order.exitCode, 7);
  EXPECT_NE(order.output.find("the PPMd order must be 2..64"), std::string::npos) << order.output;
}

}  // namespace
#endif
