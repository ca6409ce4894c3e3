#pragma once
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "test_support.h"

// A virtual X display of its own (Xvfb) with a fresh Wine prefix, for the tests that work the
// Windows module's dialogs as a person would.


class VirtualDesktop {
 public:
  // Why these tests cannot run here (a tool or the win32 build is missing); empty when they can.
  static std::string missingPart();
  // The native binaries are built with a sanitizer (they are then much larger).
  static bool sanitizerBuild();

  // Child processes run in `workingDir`.
  explicit VirtualDesktop(std::string workingDir) : workingDir_(std::move(workingDir)) {}
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;
  // Ends the Wine processes and the display.
  ~VirtualDesktop();

  // Starts the display and waits until it answers; false when the server did not start.
  bool start();
  // Makes a fresh Wine prefix at `prefix`, in `locale` (LANG and LC_ALL) when that is not empty.
  void startWine(const std::string& prefix, const std::string& locale = "");
  // Wine and its programs run as "nobody" (when the tests run as root), in a prefix of that user:
  // call before startWine.
  void runAsNobody() { nobody_ = true; }

  // The environment for child processes: the display, the prefix and the locale.
  RunOptions env() const;

 private:
  std::string workingDir_;
  std::string display_;
  std::string prefix_;
  std::string locale_;
  int xvfb_ = -1;
  bool nobody_ = false;
};

// A test of the Windows module's dialogs: a display and a fresh Wine prefix of its own, an empty
// folder "run" for the installer to run in and a folder "payload" holding data.txt to pack.
// Skipped where the tools or the win32 build are missing, and in sanitizer builds.
class WineDialogTest : public testing::Test {
 protected:
  TempDir tmp;
  VirtualDesktop desktop{tmp.file("run")};

  void SetUp() override;
};
