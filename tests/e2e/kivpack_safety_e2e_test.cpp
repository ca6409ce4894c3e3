// kivpack under conditions a user meets by accident: little memory, an interrupt, odd inputs,
// the archive inside the folder being packed. The real binary in child processes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string kivpack() { return binaryPath("kivpack"); }

ProcessResult pack(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kivpack()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

// kivpack with its address space limited to `kib` KiB, as `ulimit -v` in a shell does.
ProcessResult packWithin(uint64_t kib, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                   kivpack()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string textOf(size_t lines, unsigned seed) {
  static const char* words[] = {"packer ", "archive ", "volume ", "window ", "model ", "thread ", "memory\n"};
  std::string s;
  uint32_t x = seed;
  for (size_t i = 0; i < lines * 7; i++) s += words[((x = x * 1103515245u + 12345u) >> 16) % 7];
  return s;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space at start
#else
constexpr bool kSanitized = false;
#endif

TEST(KivpackMemory, FailureIsReportedAndLeavesNothing) {
  if (kSanitized) GTEST_SKIP() << "ulimit -v and AddressSanitizer do not go together";
  TempDir tmp;
  fs::create_directories(tmp.file("in"));
  fs::create_directories(tmp.file("out"));
  writeWholeFile(tmp.file("in/a.txt"), textOf(20000, 1));
  // A 256 MB PPMd model does not fit 300 MB of address space beside the program.
  ProcessResult r = packWithin(300000, {"a", "-y", "-m3", "-mp", "-mpm256", tmp.file("out/a.kiv"), tmp.file("in")});
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_TRUE(contains(r.output, "not enough memory")) << r.output;
  EXPECT_EQ(namesIn(tmp.file("out")), std::vector<std::string>{}) << r.output;
}

TEST(KivpackMemory, ThreadsAreReducedToTheBudget) {
  TempDir tmp;
  fs::create_directories(tmp.file("in"));
  for (int i = 0; i < 10; i++) writeWholeFile(tmp.file("in/t" + std::to_string(i) + ".txt"), textOf(3000 + 500 * i, i));
  // Eight threads with a 128 MB PPMd model each fit neither 1.5 GB of address space nor a budget
  // of 300 MB; the run goes on with fewer and says so.
  struct Case {
    uint64_t addressKib;  // 0: no ulimit -v
    std::vector<std::string> switches;
    const char* note;
  } cases[] = {
      {1500000, {}, "(half of the address-space limit set by ulimit -v)"},
      {0, {"-mm300m"}, "note: compressing with 1 thread instead of 8"},
  };
  for (const Case& c : cases) {
    if (c.addressKib && kSanitized) continue;
    std::vector<std::string> args = {"a", "-y", "-m3", "-mp", "-mt8"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {tmp.file("a.kiv"), tmp.file("in")});
    ProcessResult r = c.addressKib ? packWithin(c.addressKib, args) : pack(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "note: compressing with") && contains(r.output, "instead of 8")) << r.output;
    EXPECT_TRUE(contains(r.output, c.note)) << r.output;
    ProcessResult t = pack({"t", tmp.file("a.kiv")});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    EXPECT_TRUE(contains(t.output, "10 files tested, 0 failed")) << t.output;
  }
}

TEST(KivpackInterrupt, TemporaryFilesAreRemoved) {
  TempDir tmp;
  fs::create_directories(tmp.file("out"));
  // Four GiB of zeros that take no disk: the run is far from done when it is interrupted.
  { std::ofstream(tmp.file("big.bin")); }
  fs::resize_file(tmp.file("big.bin"), uint64_t(4) << 30);
  struct Case {
    int signal;
    int exitCode;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const Case& c : cases) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::string archive = tmp.file("out/big.kiv"), input = tmp.file("big.bin"), program = kivpack();
      execl(program.c_str(), program.c_str(), "a", "-y", "-m1", archive.c_str(), input.c_str(), (char*)nullptr);
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Interrupted once its temporary file is there.
    while (namesIn(tmp.file("out")).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << c.signal;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.signal;
    EXPECT_EQ(namesIn(tmp.file("out")), std::vector<std::string>{}) << c.signal;
  }
}

TEST(KivpackInputs, LinksThatLeadNowhereAreSkippedLikeSpecialFiles) {
  TempDir tmp;
  std::string in = tmp.file("in");
  fs::create_directories(in);
  writeWholeFile(in + "/kept.txt", "kept\n");
  fs::create_symlink("no-such-target", in + "/dangling");
  fs::create_symlink("self", in + "/self");
  ASSERT_EQ(mkfifo((in + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(tmp.file("gone"), tmp.file("top-dangling"));
  ProcessResult r = pack({"a", "-y", tmp.file("a.kiv"), in, tmp.file("top-dangling")});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  for (const char* name : {"in/dangling", "in/self", "in/fifo", "top-dangling"})
    EXPECT_TRUE(contains(r.output, "warning: skipped " + tmp.file(name))) << name << "\n" << r.output;
  ProcessResult l = pack({"l", tmp.file("a.kiv")});
  EXPECT_TRUE(contains(l.output, "1 files, 1 folders")) << l.output;
}

TEST(KivpackInputs, FileThatGrowsIsCutWithAWarning) {
  // A file of the process table: found with size 0, it delivers bytes when read, as a file that
  // grew between the scan and the reading.
  if (!fs::exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
  TempDir tmp;
  // Stored, compressed by the writer, compressed ahead by two threads.
  for (const char* mode : {"-m0", "-mt1", "-mt2"}) {
    ProcessResult r = pack({"a", "-y", "-m2", mode, tmp.file("a.kiv"), "/proc/self/status", "/proc/self/stat"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "warning: /proc/self/status grew while it was packed")) << r.output;
    EXPECT_TRUE(contains(r.output, "warning: /proc/self/stat grew while it was packed")) << r.output;
    ProcessResult t = pack({"t", tmp.file("a.kiv")});
    EXPECT_EQ(t.exitCode, 0) << t.output;
  }
}

TEST(KivpackInputs, ArchiveInsideTheFolderBeingPackedIsLeftOut) {
  TempDir tmp;
  std::string dir = tmp.file("project");
  fs::create_directories(dir);
  writeWholeFile(dir + "/main.txt", textOf(100, 7));
  writeWholeFile(dir + "/other.kiv", "another archive is kept\n");
  struct Case {
    std::vector<std::string> switches;
    std::string archive;
    std::string listed;  // the first volume
    const char* expected;
  } cases[] = {
      {{"-m1"}, dir + "/self.kiv", dir + "/self.kiv", "2 files, 1 folders"},
      {{"-m0", "-v64k"}, dir + "/set.kiv", dir + "/set.part1.kiv", "2 files, 1 folders"},
  };
  for (const Case& c : cases) {
    // A temporary file that an earlier, killed run left behind is left out too.
    writeWholeFile(c.archive + ".0badc0de.kivtmp", "stale");
    for (int run = 0; run < 2; run++) {
      std::vector<std::string> args = {"a", "-y"};
      args.insert(args.end(), c.switches.begin(), c.switches.end());
      args.insert(args.end(), {c.archive, dir});
      ProcessResult r = pack(args);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      ProcessResult l = pack({"l", c.listed});
      EXPECT_TRUE(contains(l.output, c.expected)) << "run " << run << "\n" << l.output;
      EXPECT_TRUE(contains(l.output, "other.kiv")) << l.output;
      EXPECT_FALSE(contains(l.output, "kivtmp")) << l.output;
    }
    fs::remove(c.archive + ".0badc0de.kivtmp");
    fs::remove(c.listed);  // for the next case, an archive of another name
  }
  // Big enough for more than one volume: the second run still takes none of the first run's.
  writeWholeFile(dir + "/noise.bin", std::string(100000, 'n'));
  for (int run = 0; run < 2; run++) {
    ProcessResult r = pack({"a", "-y", "-m0", "-v64k", dir + "/set.kiv", dir});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  ProcessResult l = pack({"l", dir + "/set.part1.kiv"});
  EXPECT_TRUE(contains(l.output, "3 files, 1 folders")) << l.output;
}

TEST(KivpackInputs, VolumesLeftFromALongerEarlierSetAreNamed) {
  TempDir tmp;
  std::string dir = tmp.file("data");
  fs::create_directories(dir);
  writeWholeFile(dir + "/words.txt", textOf(3000, 3));  // stored: about 150 KB, three volumes of 64k
  ProcessResult first = pack({"a", "-y", "-m0", "-v64k", tmp.file("set.kiv"), dir});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_TRUE(fs::exists(tmp.file("set.part3.kiv"))) << first.output;
  fs::remove(dir + "/words.txt");
  writeWholeFile(dir + "/small.txt", "small\n");
  ProcessResult second = pack({"a", "-y", "-m0", "-v64k", tmp.file("set.kiv"), dir});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_TRUE(contains(second.output, "set.part2.kiv (and any later volume) is left from an earlier archive"))
      << second.output;
  EXPECT_TRUE(fs::exists(tmp.file("set.part2.kiv"))) << "only named, never removed";
  ProcessResult again = pack({"a", "-y", "-m0", "-v64k", tmp.file("other.kiv"), dir});
  EXPECT_FALSE(contains(again.output, "left from an earlier archive")) << again.output;
}

}  // namespace
#endif
