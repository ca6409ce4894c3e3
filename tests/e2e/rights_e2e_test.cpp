// Installing where the user may not write, under Wine as an unprivileged user: the Windows module
// starts itself again with administrator rights once (Wine grants no more rights, so that run then
// reports the folder and ends with 9), never from a writable destination, never from a -user
// installer; and the Install button carries the shield exactly when a restart would follow.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"
#include "virtual_desktop.h"

namespace fs = std::filesystem;

namespace {
constexpr uid_t kNobody = 65534;

// A Linux path as Wine shows it on drive Z:.
std::string onDriveZ(const std::string& path) {
  std::string windowsPath = "Z:" + path;
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  return windowsPath;
}

// The times the module started itself again, as Wine's process trace shows its starts.
int restartsIn(const std::string& trace) {
  int count = 0;
  for (size_t at = 0; (at = trace.find("CreateProcessInternalW app (null) cmdline", at)) != std::string::npos; at++) {
    size_t end = trace.find('\n', at);
    if (trace.substr(at, end - at).find("/elevated-install") != std::string::npos) count++;
  }
  return count;
}

class WindowsRights : public testing::Test {
 protected:
  TempDir tmp;
  std::string prefix = tmp.file("prefix"), locked = tmp.file("locked"), open = tmp.file("open");

  void SetUp() override {
    if (shippedModule().empty() || access(kWine, X_OK) != 0) GTEST_SKIP() << "no win32 build or no Wine";
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run Wine as another user";
    // Everything the installer reads is readable by "nobody"; "locked" is not writable by it,
    // "open" is.
    chmod(tmp.path().c_str(), 0755);
    fs::create_directories(tmp.file("payload/sub"));
    writeWholeFile(tmp.file("payload/a.txt"), "alpha");
    writeWholeFile(tmp.file("payload/sub/b.txt"), "beta");
    fs::create_directories(locked);
    chmod(locked.c_str(), 0555);
    fs::create_directories(open);
    ASSERT_EQ(chown(open.c_str(), kNobody, kNobody), 0);
    fs::create_directories(prefix);
    ASSERT_EQ(chown(prefix.c_str(), kNobody, kNobody), 0);
  }
  void TearDown() override {
    if (!IsSkipped()) runProgram({kWineServer, "-k"}, options(""));
  }

  RunOptions options(const std::string& debug) {
    RunOptions o;
    o.workingDir = tmp.path();
    o.asUnprivilegedUser = true;
    o.environment = {{"WINEPREFIX", prefix}, {"WINEDEBUG", debug.empty() ? "-all" : debug},
                     {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", ""}, {"HOME", prefix}};
    return o;
  }

  // An installer into `destination` (a Linux path, seen by Wine on drive Z:).
  std::string build(const std::string& destination, const std::string& rights, const std::string& name) {
    writeWholeFile(tmp.file("script.txt"), "Title=Rights test\r\nPath=" + onDriveZ(destination) + "\r\n");
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-sfx" + shippedModule(),
                                     "-z" + tmp.file("script.txt")};
    if (!rights.empty()) argv.push_back(rights);
    argv.push_back(tmp.file(name));
    argv.push_back(tmp.file("payload") + "/.");
    ProcessResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    chmod(tmp.file(name).c_str(), 0755);
    return tmp.file(name);
  }

  ProcessResult runSilently(const std::string& installer, bool quiet) {
    return runProgram({kWine, installer, quiet ? "/quiet" : "/s", "tail"}, options("-all,+process"));
  }
};

TEST_F(WindowsRights, SilentRunsRestartOnlyWhereAccessIsDenied) {
  struct Case {
    const char* what;
    std::string destination, rights;
    int exitCode, restarts;
    bool installed;
  } cases[] = {
      {"denied: one restart, then the folder is reported", locked + "/App", "", 9, 1, false},
      {"writable: no restart", open + "/App", "", 0, 0, true},
      {"writable, existing folder: no restart", open, "", 0, 0, true},
      {"denied, -user installer: no restart", locked + "/App", "-user", 9, 0, false},
      {"denied, /quiet: no prompt, no restart", locked + "/App", "/quiet", 9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool quiet = c.rights == "/quiet";
    ProcessResult r = runSilently(build(c.destination, quiet ? "" : c.rights, "setup.exe"), quiet);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(restartsIn(r.output), c.restarts);
    EXPECT_EQ(fs::exists(c.destination + "/sub/b.txt"), c.installed);
    if (c.restarts) {
      // The second run has the chosen destination and the first run's tail.
      EXPECT_NE(r.output.find("/elevated-install \\\"Z:"), std::string::npos);
      EXPECT_NE(r.output.find("\\\" /s tail\""), std::string::npos);
    }
  }
  EXPECT_TRUE(fs::is_empty(locked));
}

// -admin and -user as a reader of Windows resources that is not ours sees them: the manifest's
// requested level and the rights record; and an -admin installer still runs (Wine grants it).
TEST(KivpackRights, ManifestLevelAndRightsRecordAsWrestoolReadsThem) {
  const char* wrestool = "/usr/bin/wrestool";
  if (shippedModule().empty() || access(wrestool, X_OK) != 0) GTEST_SKIP() << "no win32 build or no wrestool";
  TempDir tmp;
  std::filesystem::create_directories(tmp.file("payload"));
  writeWholeFile(tmp.file("payload/a.txt"), "alpha");
  struct Case {
    const char* rights;
    const char* level;
    const char* record;
  } cases[] = {{"", "level=\"asInvoker\"", "KivRights:E"},
               {"-admin", "level=\"requireAdministrator\"", "KivRights:A"},
               {"-user", "level=\"asInvoker\"", "KivRights:U"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rights);
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-sfx" + shippedModule()};
    if (*c.rights) argv.push_back(c.rights);
    argv.insert(argv.end(), {tmp.file("setup.exe"), tmp.file("payload") + "/."});
    ProcessResult r = runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string manifest = runProgram({wrestool, "-x", "--raw", "--type=24", tmp.file("setup.exe")}).output;
    EXPECT_NE(manifest.find(c.level), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("</assembly>"), std::string::npos) << "the manifest is whole";
    EXPECT_EQ(runProgram({wrestool, "-x", "--raw", "--type=10", "--name=RIGHTS", tmp.file("setup.exe")}).output,
              c.record);
    if (std::string(c.rights) == "-admin" && access(kWine, X_OK) == 0) {
      RunOptions o;
      o.workingDir = tmp.file("run");
      std::filesystem::create_directories(o.workingDir);
      const char* shared = std::getenv("WINEPREFIX");
      o.environment = {{"WINEPREFIX", shared && *shared ? shared : tmp.file("prefix")}, {"WINEDEBUG", "-all"},
                       {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", ""}};
      ProcessResult run = runProgram({kWine, tmp.file("setup.exe"), "/s"}, o);
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(readWholeFile(tmp.file("run/a.txt")), "alpha");
      if (!shared || !*shared) runProgram({kWineServer, "-k"}, o);
    }
  }
  // Rights belong to a Windows installer.
  EXPECT_EQ(runProgram({binaryPath("kivpack"), "a", "-y", "-admin", tmp.file("plain.kiv"), tmp.file("payload")}).exitCode, 2);
  EXPECT_EQ(runProgram({binaryPath("kivpack"), "a", "-y", "-user", "-sfx" + binaryPath("kivsfx"), tmp.file("linux"),
                        tmp.file("payload")})
                .exitCode,
            2);
}

// The shield on Install: a picture of the button row with a protected destination differs from
// one with a writable destination by the shield's pixels, and both still read "Install".
class RightsDialog : public WineDialogTest {
 protected:
  void SetUp() override {
    std::string missing = VirtualDesktop::missingPart();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (VirtualDesktop::sanitizerBuild()) GTEST_SKIP() << "sanitizer build";
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run Wine as another user";
    chmod(tmp.path().c_str(), 0755);
    ASSERT_TRUE(desktop.start()) << "Xvfb did not start";
    desktop.runAsNobody();
    fs::create_directories(tmp.file("run"));
    ASSERT_EQ(chown(tmp.file("run").c_str(), kNobody, kNobody), 0);
    desktop.startWine(tmp.file("wineprefix"));
    fs::create_directories(tmp.file("payload"));
    writeWholeFile(tmp.file("payload/data.txt"), "data\n");
    fs::create_directories(tmp.file("locked"));
    chmod(tmp.file("locked").c_str(), 0555);
  }

  // Shows the start dialog for `destination`, photographs its button row and cancels.
  std::string buttonRow(const std::string& destination, const std::string& name) {
    writeWholeFile(tmp.file("script.txt"), "Title=Shield test\r\nPath=" + onDriveZ(destination) + "\r\n");
    ProcessResult packed = runProgram({binaryPath("kivpack"), "a", "-y", "-sfx" + shippedModule(),
                                       "-z" + tmp.file("script.txt"), tmp.file(name + ".exe"),
                                       tmp.file("payload") + "/."});
    EXPECT_EQ(packed.exitCode, 0) << packed.output;
    chmod(tmp.file(name + ".exe").c_str(), 0755);
    RunOptions o = desktop.env();
    ProcessResult result;
    std::thread runner([&] { result = runProgram({kWine, tmp.file(name + ".exe")}, o); });
    RunOptions root = o;
    root.asUnprivilegedUser = false;  // the pictures are written into the test's own folder
    std::string picture = tmp.file(name + ".png");
    std::string id;
    for (int i = 0; i < 600 && id.empty(); i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Shield test"}, root);
      if (found.exitCode == 0 && !found.output.empty()) id = found.output.substr(0, found.output.find('\n'));
      else usleep(100000);
    }
    if (!id.empty()) {
      usleep(1500000);  // the shield follows the first check of the destination
      runProgram({"/usr/bin/import", "-window", id, picture}, root);
      // The bottom strip of the dialog: the Install and Cancel buttons only.
      runProgram({"/usr/bin/convert", picture, "-gravity", "South", "-crop", "100%x12%+0+0", "+repage", picture}, root);
      runProgram({"/usr/bin/xdotool", "key", "--window", id, "Escape"}, root);
    } else {
      runProgram({kWineServer, "-k"}, o);
    }
    runner.join();
    EXPECT_FALSE(id.empty()) << "the start dialog never showed";
    EXPECT_EQ(result.exitCode, 255) << result.output;  // cancelled
    return picture;
  }
};

TEST_F(RightsDialog, ShieldOnInstallOnlyForAProtectedDestination) {
  std::string shielded = buttonRow(tmp.file("locked") + "/App", "locked");
  std::string plain = buttonRow(tmp.file("run") + "/App", "open");
  ASSERT_TRUE(fs::exists(shielded) && fs::exists(plain));
  for (const std::string& picture : {shielded, plain}) {
    // Enlarged and in black and white: the button font is small.
    runProgram({"/usr/bin/convert", picture, "-resize", "400%", "-threshold", "60%", picture + ".bw.png"});
    ProcessResult text = runProgram({"/usr/bin/tesseract", picture + ".bw.png", "stdout", "--psm", "11"});
    EXPECT_NE(text.output.find("Install"), std::string::npos) << picture << ": " << text.output;
  }
  // The shield is a small icon: some dozens of pixels differ, where the text and frames are equal.
  ProcessResult diff = runProgram({"/usr/bin/compare", "-metric", "AE", shielded, plain, tmp.file("diff.png")});
  long differing = std::atol(diff.output.c_str());
  EXPECT_GT(differing, 40) << diff.output;
  EXPECT_LT(differing, 2000) << diff.output;
}
}  // namespace
#endif
