// Unattended runs as deployment tools start them: /quiet ends by itself with its exit code, with a
// display or without one, and /log=<file> keeps every line of the run with the time, the command
// line, the destination and the exit code. The Windows module under Wine, and the Linux module.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

#include "e2e_support.h"
#include "test_support.h"
#include "virtual_desktop.h"

namespace fs = std::filesystem;

namespace {
class Unattended : public testing::Test {
 protected:
  TempDir tmp;
  std::string payload = tmp.file("payload");

  void SetUp() override {
    fs::create_directories(payload + "/docs");
    writeWholeFile(payload + "/first.txt", "first");
    writeWholeFile(payload + "/docs/data.bin", "DATA-MARK:" + std::string(5000, 'd'));
  }

  // A stored installer; `damaged`: data.bin's bytes changed after packing, so its CRC fails.
  std::string pack(const std::string& module, const std::string& name, bool damaged) {
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-m0", "-sfx" + module, tmp.file(name), payload + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (damaged) {
      std::string bytes = readWholeFile(tmp.file(name));
      size_t at = bytes.find("DATA-MARK:");
      EXPECT_NE(at, std::string::npos);
      bytes[at + 100] ^= 0x55;
      writeWholeFile(tmp.file(name), bytes);
    }
    return tmp.file(name);
  }

  // What every log of a run shows, good or damaged.
  void expectLog(const std::string& log, const std::string& commandLinePart, int exitCode, bool damaged) {
    // Each line starts with the date and time.
    size_t lines = 0;
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1, lines++) {
      ASSERT_GT(log.size(), at + 20) << log;
      EXPECT_TRUE(isdigit(static_cast<unsigned char>(log[at])) && log[at + 4] == '-' && log[at + 13] == ':') << log;
    }
    EXPECT_GE(lines, 5u) << log;
    EXPECT_NE(log.find("kivsfx 2.9"), std::string::npos) << log;
    EXPECT_NE(log.find(commandLinePart), std::string::npos) << log;
    EXPECT_NE(log.find("destination: "), std::string::npos) << log;
    EXPECT_NE(log.find("Extracting first.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("data.bin"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR  CRC failed in docs") != std::string::npos, damaged) << log;
    EXPECT_NE(log.find("exit code " + std::to_string(exitCode)), std::string::npos) << log;
  }
};

TEST_F(Unattended, WindowsModuleEndsByItselfWithAndWithoutADisplay) {
  if (shippedModule().empty() || access(kWine, X_OK) != 0) GTEST_SKIP() << "no win32 build or no Wine";
  VirtualDesktop desktop(tmp.file("run"));
  bool display = VirtualDesktop::missingPart().empty() && desktop.start();
  fs::create_directories(tmp.file("run"));
  desktop.startWine(tmp.file("prefix"));
  for (bool withDisplay : {false, true}) {
    if (withDisplay && !display) continue;
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(withDisplay ? "display" : "no display") + (damaged ? ", damaged" : ", good"));
      fs::remove_all(tmp.file("run"));
      fs::create_directories(tmp.file("run"));
      std::string installer = pack(shippedModule(), "setup.exe", damaged);
      RunOptions o = desktop.env();
      for (auto& variable : o.environment)
        if (variable.first == "DISPLAY" && !withDisplay) variable.second = "";
      // A log that cannot be made (its folder does not exist): nothing is installed, and the exit
      // code says why. The name has a blank: the program is given it quoted, as such an argument is.
      std::vector<std::string> argv = {kWine, installer, "/quiet", "/log=logs dir\\run.log", "after"};
      ProcessResult r = runProgram(argv, o);
      EXPECT_EQ(r.exitCode, 9) << r.output;
      EXPECT_TRUE(fs::is_empty(tmp.file("run")));
      fs::create_directories(tmp.file("run/logs dir"));
      r = runProgram(argv, o);
      int exitCode = damaged ? 3 : 0;
      EXPECT_EQ(r.exitCode, exitCode) << r.output;
      EXPECT_EQ(readWholeFile(tmp.file("run/first.txt")), "first");
      EXPECT_EQ(fs::exists(tmp.file("run/docs/data.bin")), !damaged);
      expectLog(readWholeFile(tmp.file("run/logs dir/run.log")), "/quiet \"/log=logs dir\\run.log\" after", exitCode,
                damaged);
    }
  }
}

TEST_F(Unattended, LinuxModuleWritesTheSameLog) {
  std::string module = binaryPath("kivsfx");
  if (VirtualDesktop::sanitizerBuild()) GTEST_SKIP() << "module larger than its marker scan";
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "good");
    fs::remove_all(tmp.file("run"));
    fs::create_directories(tmp.file("run"));
    std::string installer = pack(module, "setup", damaged);
    RunOptions o;
    o.workingDir = tmp.file("run");
    ProcessResult r = runProgram({installer, "/quiet", "/log=" + tmp.file("run.log")}, o);
    int exitCode = damaged ? 3 : 0;
    EXPECT_EQ(r.exitCode, exitCode) << r.output;
    expectLog(readWholeFile(tmp.file("run.log")), "/quiet /log=", exitCode, damaged);
  }
  // A log that cannot be made: nothing is installed, and the exit code says why.
  fs::remove_all(tmp.file("run"));
  fs::create_directories(tmp.file("run"));
  RunOptions o;
  o.workingDir = tmp.file("run");
  ProcessResult r = runProgram({pack(module, "setup", false), "/quiet", "/log=" + tmp.file("no/such/folder/run.log")}, o);
  EXPECT_EQ(r.exitCode, 9) << r.output;
  EXPECT_TRUE(fs::is_empty(tmp.file("run")));
}
}  // namespace
#endif
