// Support code of the dialog tests (in a *_test.cpp file so that it joins the test program).
#include "virtual_desktop.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

std::string VirtualDesktop::missingPart() {
  for (const char* tool : {kWine, "/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import", "/usr/bin/convert",
                           "/usr/bin/tesseract"})
    if (access(tool, X_OK) != 0) return std::string("needs ") + tool;
  if (shippedModule().empty()) return "needs the win32 build";
  return "";
}

bool VirtualDesktop::sanitizerBuild() { return fs::file_size(binaryPath("kivsfx")) > 0x7FFF0; }

VirtualDesktop::~VirtualDesktop() {
  if (!prefix_.empty()) runProgram({kWineServer, "-k"}, env());
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
}

bool VirtualDesktop::start() {
  // The server picks a free display itself and tells its number through a pipe: tests running
  // side by side never meet on one display.
  int numberPipe[2];
  if (pipe(numberPipe) != 0) return false;
  xvfb_ = fork();
  if (xvfb_ == 0) {
    close(numberPipe[0]);
    std::string fd = std::to_string(numberPipe[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(numberPipe[1]);
  std::string number;
  char c;
  while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(numberPipe[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  for (int i = 0; i < 100; i++) {  // until the display answers
    if (runProgram({"/usr/bin/xdotool", "getdisplaygeometry"}, env()).exitCode == 0) break;
    usleep(100000);
  }
  return true;
}

void VirtualDesktop::startWine(const std::string& prefix, const std::string& locale) {
  // Always a prefix of its own: a shared one may already run its desktop without a display, and
  // then no window of ours would ever appear on this one.
  prefix_ = prefix;
  locale_ = locale;
  if (nobody_) {  // Wine takes only a prefix that its user owns
    fs::create_directories(prefix);
    if (chown(prefix.c_str(), 65534, 65534) != 0) return;
  }
  runProgram({kWine, "wineboot", "-i"}, env());
}

RunOptions VirtualDesktop::env() const {
  RunOptions o;
  o.workingDir = workingDir_;
  o.asUnprivilegedUser = nobody_;
  o.environment = {{"DISPLAY", display_}, {"WINEPREFIX", prefix_}, {"WINEDEBUG", "-all"},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  if (!locale_.empty()) {
    o.environment.push_back({"LANG", locale_});
    o.environment.push_back({"LC_ALL", locale_});
  }
  return o;
}

void WineDialogTest::SetUp() {
  std::string missing = VirtualDesktop::missingPart();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (VirtualDesktop::sanitizerBuild()) GTEST_SKIP() << "sanitizer build";
  ASSERT_TRUE(desktop.start()) << "Xvfb did not start";
  // Set up before any dialog is waited for.
  desktop.startWine(tmp.file("wineprefix"));
  fs::create_directories(tmp.file("payload"));
  fs::create_directories(tmp.file("run"));
  writeWholeFile(tmp.file("payload/data.txt"), "new data\n");
}
#endif
