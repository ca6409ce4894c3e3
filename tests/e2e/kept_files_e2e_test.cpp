// What an installer run that does not finish leaves behind: the earlier install's files stay as
// they were, no partial file appears under a final name, and the run ends with its exit code.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Data whose every 4 KiB block differs, so that a partial or shifted copy never passes for it.
std::string patterned(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++) data[i] = char((i >> 12) * 31 + i % 251);
  return data;
}

// The state letter of a process ('R', 'S', 'Z', ...), or 0 when it is gone.
char processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Bytes the process has handed to write calls so far.
int64_t bytesWritten(int pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// Sends `signal` once the process has written `threshold` bytes; false when it ended before.
bool signalWhileWriting(int pid, int signal, int64_t threshold) {
  for (;;) {
    char state = processState(pid);
    if (state == 0 || state == 'Z') return false;
    if (bytesWritten(pid) >= threshold) return kill(pid, signal) == 0;
    usleep(200);
  }
}

class KeptFiles : public testing::Test {
 protected:
  TempDir tmp;
  std::string payload = tmp.file("payload");
  std::string run = tmp.file("run");
  std::string module;

  void SetUp() override {
    ASSERT_FALSE(binaryPath("kivpack").empty());
    module = binaryPath("kivsfx");
    ASSERT_FALSE(module.empty());
    if (fs::file_size(module) > 0x7FFF0) GTEST_SKIP() << "module larger than its marker scan";
    fs::create_directories(payload);
    fs::create_directories(run);
  }

  // A stored installer of the payload that replaces existing files without asking.
  std::string pack(const std::string& moduleFile, const std::string& name,
                   const std::string& script = "Overwrite=1\n") {
    writeWholeFile(tmp.file("script.txt"), script);
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-m0", "-sfx" + moduleFile,
                                  "-z" + tmp.file("script.txt"), tmp.file(name), payload + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file(name);
  }

  // Flips a byte inside the stored data that starts with `marker`.
  void damage(const std::string& installer, const std::string& marker) {
    std::string bytes = readWholeFile(installer);
    size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes[at + marker.size() + 10] ^= 0x55;
    writeWholeFile(installer, bytes);
  }

  RunOptions inRun() const {
    RunOptions o;
    o.workingDir = run;
    return o;
  }

  // Temporary files of a run ("__kiv_<process>_<n>.tmp") below the destination.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(run))
      if (e.path().filename().string().rfind("__kiv_", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
};

TEST_F(KeptFiles, StoppedRunKeepsTheEarlierFileAndTheNextRunClearsALeftover) {
  const std::string big = patterned(64 << 20);
  writeWholeFile(payload + "/big.bin", big);
  writeWholeFile(payload + "/zlast.txt", "after the big file");
  std::string installer = pack(module, "setup");
  const std::string earlier = "big.bin of the earlier install\n";
  struct Case {
    int signal;
    bool leftoverRemains;  // a killed process cannot clean up
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGKILL, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ProcessResult r;
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; attempt++) {
      for (const std::string& name : leftovers()) fs::remove(run + "/" + name);
      fs::remove(run + "/zlast.txt");
      writeWholeFile(run + "/big.bin", earlier);
      RunningProgram p = startProgram({installer, "-s"}, inRun());
      stopped = signalWhileWriting(p.pid, c.signal, 4 << 20);
      r = finishProgram(p);
      if (r.exitCode == 0) stopped = false;  // it had finished before the signal came
    }
    ASSERT_TRUE(stopped) << "every run ended before it could be stopped";
    EXPECT_TRUE(readWholeFile(run + "/big.bin") == earlier) << "big.bin changed";
    EXPECT_FALSE(fs::exists(run + "/zlast.txt"));
    if (!c.leftoverRemains) {
      EXPECT_EQ(r.exitCode, 255) << r.output << "signal " << r.killedBy;
      EXPECT_EQ(leftovers(), std::vector<std::string>());
      continue;
    }
    EXPECT_EQ(r.killedBy, SIGKILL);
    EXPECT_EQ(leftovers().size(), 1u);
    ProcessResult again = runProgram({installer, "-s"}, inRun());
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(readWholeFile(run + "/big.bin") == big) << "big.bin not replaced";
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
}

// A TempMode run stopped while it extracts removes its temporary folder and what it put there,
// but nothing a link inside the folder leads to; stopped while the setup program it waits for
// runs, it leaves the folder to that program.
TEST_F(KeptFiles, StoppedTempModeRunRemovesItsFolder) {
  fs::create_directories(payload + "/sub/deeper");
  writeWholeFile(payload + "/sub/a.txt", "a");
  writeWholeFile(payload + "/sub/deeper/b.txt", "b");
  writeWholeFile(payload + "/y.bin", patterned(64 << 20));
  writeWholeFile(payload + "/zlast.txt", "last");
  const std::string temp = tmp.file("temp"), outside = tmp.file("outside");
  fs::create_directories(outside);
  writeWholeFile(outside + "/keep.txt", "not the installer's");
  RunOptions o = inRun();
  o.environment = {{"TMPDIR", temp}};
  const std::string folder = temp + "/KivSFX0";

  std::string installer = pack(module, "setup", "TempMode\n");
  bool stopped = false;
  ProcessResult r;
  for (int attempt = 0; attempt < 5 && !stopped; attempt++) {
    fs::remove_all(temp);
    fs::create_directories(temp);
    RunningProgram p = startProgram({installer, "-s"}, o);
    // Halted halfway, with links into the folder that lead out of it.
    stopped = signalWhileWriting(p.pid, SIGSTOP, 8 << 20);
    if (stopped) {
      fs::create_directory_symlink(outside, folder + "/sub/to-outside");
      fs::create_symlink(outside + "/keep.txt", folder + "/keep-link.txt");
      kill(p.pid, SIGTERM);
      kill(p.pid, SIGCONT);
    }
    r = finishProgram(p);
  }
  ASSERT_TRUE(stopped) << "every run ended before it could be stopped";
  EXPECT_EQ(r.exitCode, 255) << r.output << "signal " << r.killedBy;
  EXPECT_TRUE(fs::is_empty(temp)) << "left in " << temp;
  EXPECT_EQ(readWholeFile(outside + "/keep.txt"), "not the installer's");

  // The setup program still runs when the installer is stopped: its folder stays.
  fs::remove_all(temp);
  fs::create_directories(temp);
  fs::remove(payload + "/y.bin");
  writeWholeFile(payload + "/wait.sh", "#!/bin/sh\nexec sleep 30\n");
  installer = pack(module, "setup2", "TempMode\nSetup=wait.sh\n");
  RunningProgram p = startProgram({installer, "-s"}, o);
  int child = 0;
  for (int i = 0; i < 20000 && child == 0; i++) {  // the sleep the installer started
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.find("(sleep)") == std::string::npos) continue;
      if (std::atoi(line.c_str() + line.rfind(')') + 4) == p.pid) child = std::atoi(e.path().filename().c_str());
    }
    if (child == 0) usleep(500);
  }
  ASSERT_NE(child, 0) << "the setup program did not start";
  kill(p.pid, SIGTERM);
  r = finishProgram(p);
  kill(child, SIGKILL);
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_EQ(readWholeFile(folder + "/sub/deeper/b.txt"), "b");
}

TEST_F(KeptFiles, DamagedDataOverAnEarlierInstallKeepsTheEarlierFile) {
  writeWholeFile(payload + "/data.bin", "NEW-DATA:" + patterned(5000));
  writeWholeFile(payload + "/zlast.txt", "later file");
  std::string installer = pack(module, "setup");
  damage(installer, "NEW-DATA:");
  writeWholeFile(run + "/data.bin", "earlier data");
  ProcessResult r = runProgram({installer, "-s"}, inRun());
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find("CRC failed in data.bin"), std::string::npos) << r.output;
  EXPECT_EQ(readWholeFile(run + "/data.bin"), "earlier data");
  EXPECT_EQ(readWholeFile(run + "/zlast.txt"), "later file");
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(KeptFiles, FileSizeLimitIsAWriteError) {
  writeWholeFile(payload + "/big.bin", patterned(4 << 20));
  std::string installer = pack(module, "setup");
  writeWholeFile(run + "/big.bin", "earlier");
  RunOptions o = inRun();
  o.fileSizeLimit = 1 << 20;  // "ulimit -f 1024" in a shell
  o.fileSizeSignalDefault = true;
  ProcessResult r = runProgram({installer, "-s"}, o);
  EXPECT_EQ(r.exitCode, 5) << r.output << "signal " << r.killedBy;
  EXPECT_NE(r.output.find("Write error in the file big.bin. Probably the disk is full"), std::string::npos)
      << r.output;
  EXPECT_EQ(readWholeFile(run + "/big.bin"), "earlier");
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(KeptFiles, OutputIntoAClosedPipeDoesNotStopTheRun) {
  writeWholeFile(payload + "/a.txt", "first");
  fs::create_directories(payload + "/sub");
  writeWholeFile(payload + "/sub/b.txt", "SECOND:" + patterned(100));
  struct Case {
    const char* what;
    bool damaged;
    int exitCode;
  } cases[] = {{"intact", false, 0}, {"damaged", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(run);
    fs::create_directories(run);
    std::string installer = pack(module, "setup");
    if (c.damaged) damage(installer, "SECOND:");
    RunOptions o = inRun();
    o.stdoutClosedPipe = true;
    ProcessResult r = runProgram({installer, "-s"}, o);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output << "signal " << r.killedBy;
    EXPECT_EQ(readWholeFile(run + "/a.txt"), "first");
    EXPECT_EQ(fs::exists(run + "/sub/b.txt"), !c.damaged);
    EXPECT_EQ(r.output.find("CRC failed in") != std::string::npos, c.damaged) << r.output;  // standard error
  }
}

// The Windows module under Wine: a run over an earlier install replaces a read-only file and
// repairs a name Windows refuses; a damaged copy of the installer then leaves that install alone.
TEST_F(KeptFiles, WindowsModuleOverAnEarlierInstall) {
  std::string winModule = shippedModule();
  if (winModule.empty() || access(kWine, X_OK) != 0) GTEST_SKIP() << "no win32 build or no Wine";
  const std::string newF = "NEW-F:" + patterned(3000);
  writeWholeFile(payload + "/f.txt", newF);
  fs::create_directories(payload + "/sub");
  writeWholeFile(payload + "/sub/g.txt", "new g");
  writeWholeFile(payload + "/odd?name.txt", "odd");
  std::string installer = pack(winModule, "setup.exe");
  writeWholeFile(run + "/f.txt", "old f");
  chmod((run + "/f.txt").c_str(), 0444);  // read-only for Windows programs
  fs::create_directories(run + "/sub");
  writeWholeFile(run + "/sub/g.txt", "old g");
  writeWholeFile(run + "/sub/__kiv_2147483632_1.tmp", "left by a killed run");

  RunOptions o = inRun();
  const char* shared = std::getenv("WINEPREFIX");
  std::string prefix = shared && *shared ? shared : tmp.file("wineprefix");
  o.environment = {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                   {"DISPLAY", ""}};
  ProcessResult r = runProgram({kWine, installer, "/s"}, o);
  EXPECT_EQ(r.exitCode, 9) << r.output;  // "odd?name.txt" cannot be created, "odd_name.txt" is
  EXPECT_TRUE(readWholeFile(run + "/f.txt") == newF);
  EXPECT_EQ(readWholeFile(run + "/sub/g.txt"), "new g");
  EXPECT_EQ(readWholeFile(run + "/odd_name.txt"), "odd");
  EXPECT_EQ(leftovers(), std::vector<std::string>());

  fs::remove(payload + "/odd?name.txt");
  std::string damaged = pack(winModule, "damaged.exe");
  damage(damaged, "NEW-F:");
  r = runProgram({kWine, damaged, "/s"}, o);
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(readWholeFile(run + "/f.txt") == newF) << "the earlier f.txt changed";
  EXPECT_EQ(leftovers(), std::vector<std::string>());
  if (!shared || !*shared) runProgram({kWineServer, "-k"}, o);
}
}  // namespace
#endif
