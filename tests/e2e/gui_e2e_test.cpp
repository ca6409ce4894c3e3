// The Windows module's dialogs under Wine on a virtual display: a person's clicks and keys are
// sent with xdotool.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
const char kWine[] = "/usr/lib/wine/wine64";

class Dialogs : public testing::Test {
 protected:
  TempDir tmp;
  std::string display;
  pid_t xvfb = -1;
  std::string prefix;

  void SetUp() override {
    if (binaryPath("../win64/kivsfx.exe").empty() || access(kWine, X_OK) != 0 || access("/usr/bin/Xvfb", X_OK) != 0 ||
        access("/usr/bin/xdotool", X_OK) != 0)
      GTEST_SKIP() << "needs the win64 build, Wine, Xvfb and xdotool";
    if (fs::file_size(binaryPath("kivsfx")) > 0x7FFF0) GTEST_SKIP() << "sanitizer build";
    display = ":" + std::to_string(90 + getpid() % 9);
    xvfb = fork();
    if (xvfb == 0) {
      execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; i++) {  // until the display answers
      if (runProgram({"/usr/bin/xdotool", "getdisplaygeometry"}, env()).exitCode == 0) break;
      usleep(100000);
    }
    // Always a prefix of its own: a shared one may already run its desktop without a display, and
    // then no window of ours would ever appear on this one. It is set up before any dialog is
    // waited for.
    prefix = tmp.file("wineprefix");
    runProgram({kWine, "wineboot", "-i"}, env());
    fs::create_directories(tmp.file("payload"));
    fs::create_directories(tmp.file("run"));
    writeWholeFile(tmp.file("payload/data.txt"), "new data\n");
  }

  void TearDown() override {
    if (!prefix.empty()) runProgram({"/usr/lib/wine/wineserver", "-k"}, env());
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }

  std::string build(const std::string& script, const std::vector<std::string>& extra = {}) {
    writeWholeFile(tmp.file("script.txt"), script);
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-m3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-sfx" + binaryPath("../win64/kivsfx.exe"));
    argv.push_back("-z" + tmp.file("script.txt"));
    argv.push_back(tmp.file("setup.exe"));
    argv.push_back(tmp.file("payload") + "/.");
    ProcessResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file("setup.exe");
  }

  RunOptions env() {
    RunOptions o;
    o.workingDir = tmp.file("run");
    o.environment = {{"DISPLAY", display}, {"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"},
                     {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    return o;
  }

  // Waits for a window with this title and sends it keys (xdotool key names or text). When the
  // window never comes, the Wine processes are ended so that the test fails instead of waiting.
  bool sendToWindow(const std::string& title, const std::string& text, const std::string& key) {
    RunOptions o = env();
    for (int i = 0; i < 600; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--name", title}, o);
      if (found.exitCode == 0 && !found.output.empty()) {
        std::string id = found.output.substr(0, found.output.find('\n'));
        runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", id}, o);
        if (!text.empty()) runProgram({"/usr/bin/xdotool", "type", "--window", id, text}, o);
        runProgram({"/usr/bin/xdotool", "key", "--window", id, key}, o);
        return true;
      }
      usleep(100000);
    }
    runProgram({"/usr/lib/wine/wineserver", "-k"}, o);
    return false;
  }

  // Runs the installer while the main thread works its dialogs.
  template <typename Driver>
  ProcessResult runInstaller(const std::string& installer, Driver drive) {
    ProcessResult result;
    std::thread runner([&] { result = runProgram({kWine, installer}, env()); });
    drive();
    runner.join();
    return result;
  }
};

TEST_F(Dialogs, InstallPressedInTheStartDialog) {
  std::string installer = build("Title=Kiv Dialog Test\nPath=.\\App\nText=Welcome\n");
  ProcessResult r = runInstaller(installer, [&] { EXPECT_TRUE(sendToWindow("Kiv Dialog Test", "", "Return")); });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "new data\n");
}

TEST_F(Dialogs, CancelInTheStartDialogEndsWith255) {
  std::string installer = build("Title=Kiv Dialog Test\nPath=.\\App\n");
  ProcessResult r = runInstaller(installer, [&] { EXPECT_TRUE(sendToWindow("Kiv Dialog Test", "", "Escape")); });
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_FALSE(fs::exists(tmp.file("run/App")));
}

TEST_F(Dialogs, PasswordTypedIntoThePrompt) {
  std::string installer = build("Path=.\\App\nSilent=1\n", {"-psecret"});
  ProcessResult r = runInstaller(installer, [&] { EXPECT_TRUE(sendToWindow("Enter password", "secret", "Return")); });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "new data\n");
}
}  // namespace
#endif
