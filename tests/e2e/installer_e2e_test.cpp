// Installer scripts run by the real module: the script's commands and actions, natively with the
// console module and under Wine with the Windows module.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string readIfExists(const std::string& path) { return fs::exists(path) ? readWholeFile(path) : std::string(); }

// A Setup program is not waited for: it may still be starting when the installer has ended.
std::string waitForRecord(const std::string& path, const std::string& needle) {
  for (int i = 0; i < 600; i++) {
    std::string text = readIfExists(path);
    if (text.find(needle) != std::string::npos) return text;
    usleep(100000);
  }
  return readIfExists(path);
}

class Installer : public testing::Test {
 protected:
  TempDir tmp;
  std::string payload = tmp.file("payload");
  std::string run = tmp.file("run");
  std::string record = tmp.file("record.txt");
  std::string tempRoot = tmp.file("temp");

  void SetUp() override {
    ASSERT_FALSE(binaryPath("kivpack").empty());
    // A sanitizer build of the module is larger than the part of an installer searched for the
    // archive; the same tests run with the plain build.
    if (fs::file_size(binaryPath("kivsfx")) > 0x7FFF0) GTEST_SKIP() << "module larger than its marker scan";
    fs::create_directories(payload);
    fs::create_directories(run);
    fs::create_directories(tempRoot);
    writeWholeFile(payload + "/data.txt", "new data\n");
    writeWholeFile(payload + "/readme.txt", "read me\n");
  }

  // Packs the payload folder with `script` as comment into an installer made from `module`.
  std::string build(const std::string& module, const std::string& script, const std::string& name = "setup",
                    const std::string& method = "-m3") {
    writeWholeFile(tmp.file("script.txt"), script);
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", method, "-sfx" + module,
                                  "-z" + tmp.file("script.txt"), tmp.file(name), payload + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file(name);
  }

  RunOptions options(const std::string& input = "") {
    RunOptions o;
    o.workingDir = run;
    o.input = input;
    o.environment = {{"KIV_RECORD", record}, {"TMPDIR", tempRoot}};
    return o;
  }

  ProcessResult runNative(const std::string& script, std::vector<std::string> args, const std::string& input = "") {
    std::string installer = build(binaryPath("kivsfx"), script);
    args.insert(args.begin(), installer);
    return runProgram(args, options(input));
  }
};

TEST_F(Installer, PathTitleTextAndOverwriteModes) {
  fs::create_directories(run + "/App");
  writeWholeFile(run + "/App/data.txt", "old data\n");
  // Overwrite=2 keeps the existing file; the Title is shown in an interactive run.
  ProcessResult r = runNative("Title=Demo Setup\nPath=.\\App\nOverwrite=2\nText=Hello <b>there</b>\n", {}, "\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Demo Setup"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Hello there"), std::string::npos) << r.output;
  EXPECT_EQ(readWholeFile(run + "/App/data.txt"), "old data\n");

  r = runNative("Path=.\\App\nOverwrite=1\n", {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(run + "/App/data.txt"), "new data\n");

  // Without a program files folder the value alone remains, relative to the current folder.
  r = runNative("Path=Program\\Sub\n", {"/s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(run + "/Program/Sub/data.txt")) << r.output;
}

TEST_F(Installer, CancelAtTheStartDialogEndsWith255AndExtractsNothing) {
  ProcessResult r = runNative("Path=.\\App\n", {}, "c\n");
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_FALSE(fs::exists(run + "/App"));
  r = runNative("Path=.\\App\n", {});  // end of input closes the dialog
  EXPECT_EQ(r.exitCode, 255) << r.output;
}

// Started with standard input closed (as some service managers start programs), the installer
// answers its prompts as at the end of the input: it never reads answers from a file it opened.
TEST_F(Installer, ClosedStandardInputAnswersAsTheEndOfInput) {
  fs::create_directories(run + "/App");
  writeWholeFile(run + "/App/data.txt", "old data\n");
  // Install is pressed at once, so the replace prompt comes while the archive is open.
  std::string installer = build(binaryPath("kivsfx"), "Path=.\\App\nSilent=2\n");
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "/dev/null");
    RunOptions o = options();
    o.stdinClosed = closed;
    ProcessResult r = runProgram({installer}, o);
    EXPECT_EQ(r.exitCode, 255) << r.output;
    EXPECT_EQ(readWholeFile(run + "/App/data.txt"), "old data\n");
    EXPECT_FALSE(fs::exists(run + "/App/readme.txt"));
  }
  // The packer, asked whether to replace an archive, finds nobody to answer.
  RunOptions o = options();
  o.stdinClosed = true;
  writeWholeFile(tmp.file("earlier.kiv"), "earlier");
  ProcessResult r = runProgram({binaryPath("kivpack"), "a", tmp.file("earlier.kiv"), payload}, o);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("use -y"), std::string::npos) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("earlier.kiv")), "earlier");
}

TEST_F(Installer, TextBlockLineRunsAsCommand) {
  ProcessResult r = runNative("Path=.\\App\nText\n{\nWelcome\nSilent=1\n}\n", {});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(run + "/App/data.txt"));
  EXPECT_EQ(r.output.find("Welcome"), std::string::npos) << "a silent run shows no text";
}

TEST_F(Installer, PresetupAndSetupReceiveTheCommandLineTail) {
  fs::copy_file(binaryPath("tests/record_args"), payload + "/record_args");
  std::string script = "Path=.\\App\nPresetup=\"" + binaryPath("tests/record_args") + "\" pre \"two words\"\n" +
                       "Setup=record_args setup\n";
  ProcessResult r = runNative(script, {"/s", "extra"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string lines = waitForRecord(record, "[setup]");
  EXPECT_NE(lines.find("args:[pre][two words][/s][extra] cwd:App"), std::string::npos) << lines;
  EXPECT_NE(lines.find("args:[setup][/s][extra] cwd:App"), std::string::npos) << lines;
  EXPECT_LT(lines.find("[pre]"), lines.find("[setup]")) << "Presetup runs first";
}

TEST_F(Installer, PresetupOfAMissingProgramIsNotStarted) {
  ProcessResult r = runNative("Path=.\\App\nPresetup=record_args pre\n", {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readIfExists(record), "");
}

TEST_F(Installer, SetupIsNotRunAfterAnErrorLine) {
  fs::copy_file(binaryPath("tests/record_args"), payload + "/record_args");
  std::string installer = build(binaryPath("kivsfx"), "Path=.\\App\nSetup=record_args setup\n", "setup", "-m0");
  // Damage the stored data of one file.
  std::string bytes = readWholeFile(installer);
  size_t at = bytes.rfind("new data");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  writeWholeFile(installer, bytes);
  chmod(installer.c_str(), 0755);
  ProcessResult r = runProgram({installer, "-s"}, options());
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find("CRC failed in data.txt"), std::string::npos) << r.output;
  EXPECT_EQ(readIfExists(record), "");
}

TEST_F(Installer, DeleteRemovesMatchingFilesBeforeExtraction) {
  fs::create_directories(run + "/App/sub.tmp");
  writeWholeFile(run + "/App/a.tmp", "x");
  writeWholeFile(run + "/App/sub.tmp/inner.txt", "x");
  writeWholeFile(run + "/App/keep.txt", "x");
  ProcessResult r = runNative("Path=.\\App\nDelete=*.tmp\n", {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(run + "/App/a.tmp"));
  EXPECT_FALSE(fs::exists(run + "/App/sub.tmp"));
  EXPECT_TRUE(fs::exists(run + "/App/keep.txt"));
  EXPECT_TRUE(fs::exists(run + "/App/data.txt"));
}

TEST_F(Installer, TempModeExtractsIntoAFreshFolderWaitsForSetupAndRemovesIt) {
  fs::copy_file(binaryPath("tests/record_args"), payload + "/record_args");
  fs::create_directories(tempRoot + "/KivSFX0");  // taken: the next free number is used
  ProcessResult r = runNative("TempMode\nSetup=record_args in-temp\n", {"-s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(readIfExists(record).find("args:[in-temp][-s] cwd:KivSFX1"), std::string::npos) << readIfExists(record);
  EXPECT_FALSE(fs::exists(tempRoot + "/KivSFX1")) << "the temporary folder is removed at the end";
  EXPECT_TRUE(fs::exists(tempRoot + "/KivSFX0")) << "a folder this run did not make stays";
}

TEST_F(Installer, TempModeQuestionAnsweredNoCancels) {
  ProcessResult r = runNative("TempMode=Install into a temporary folder?,Setup\n", {}, "n\n");
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_NE(r.output.find("Install into a temporary folder?"), std::string::npos);
  // Silent from the script: nobody is asked, as with the silent switch.
  r = runNative("Silent=1\nTempMode=Install into a temporary folder?,Setup\n", {}, "n\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Install into a temporary folder?"), std::string::npos) << r.output;
}

TEST_F(Installer, LicenseDeclinedEndsWith255) {
  ProcessResult r = runNative("Path=.\\App\nLicense=Terms\n{\nYou agree.\n}\n", {}, "n\n");
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_NE(r.output.find("You agree."), std::string::npos);
  EXPECT_FALSE(fs::exists(run + "/App"));
  r = runNative("Path=.\\App\nLicense=Terms\n{\nYou agree.\n}\n", {}, "y\n\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(run + "/App/data.txt"));
  // Answers from a pipe are not echoed: each prompt still ends its line.
  EXPECT_NE(r.output.find("[N]o: \n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("another folder: \n"), std::string::npos) << r.output;
}

// The Windows module under Wine: program files form, Setup with the tail, TempMode.
class WineInstaller : public Installer {
 protected:
  std::string prefix;
  void SetUp() override {
    Installer::SetUp();
    if (shippedModule().empty() || binaryPath("../win32/tests/record_args.exe").empty() ||
        access(kWine, X_OK) != 0)
      GTEST_SKIP() << "no win32 build or no Wine";
    const char* shared = std::getenv("WINEPREFIX");
    prefix = shared && *shared ? shared : tmp.file("wineprefix");
    // A prefix made on the fly by the installer's own run lacks the user's shell folders when the
    // links are written: set it up completely first.
    if (!fs::exists(prefix + "/system.reg")) {
      RunOptions o = wineOptions();
      runProgram({kWine, "wineboot", "-i"}, o);
      runProgram({kWineServer, "-w"}, o);
    }
  }
  RunOptions wineOptions() {
    RunOptions o = options();
    o.environment.push_back({"WINEPREFIX", prefix});
    o.environment.push_back({"WINEDEBUG", "-all"});
    o.environment.push_back({"WINEDLLOVERRIDES", "mscoree,mshtml="});
    o.environment.push_back({"DISPLAY", ""});
    return o;
  }
  ProcessResult runWine(const std::string& installer, const std::vector<std::string>& args) {
    RunOptions o = wineOptions();
    std::vector<std::string> argv = {kWine, installer};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, o);
  }
};

TEST_F(WineInstaller, ProgramFilesPathSetupAndTempMode) {
  fs::copy_file(binaryPath("../win32/tests/record_args.exe"), payload + "/record_args.exe");
  std::string installer =
      build(shippedModule(), "Path=KivTest\\App\nSetup=record_args.exe setup\n", "setup.exe");
  ProcessResult r = runWine(installer, {"/s", "tail"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // A 32-bit program reads the 32-bit view of the registry: ProgramFilesDir is "Program Files (x86)".
  std::string programFiles = prefix + "/drive_c/Program Files (x86)/KivTest/App";
  EXPECT_TRUE(fs::exists(programFiles + "/data.txt")) << r.output;
  std::string lines = waitForRecord(record, "[setup]");
  EXPECT_NE(lines.find("args:[setup][/s][tail] cwd:App"), std::string::npos) << lines;
  fs::remove_all(prefix + "/drive_c/Program Files (x86)/KivTest");

  installer = build(shippedModule(), "TempMode\nSetup=record_args.exe in-temp\n", "temp.exe");
  r = runWine(installer, {"/s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(readIfExists(record).find("args:[in-temp][/s] cwd:KivSFX"), std::string::npos) << readIfExists(record);
}
TEST_F(WineInstaller, ShortcutAndRememberedDestination) {
  std::string script = "Path=.\\App\nSavePath\nShortcut=P,data.txt,Kiv Test,Data file,Kiv Data\n"
                       "Shortcut=S,\"data.txt\" -open,,,Kiv Start\n";
  std::string installer = build(shippedModule(), script, "links.exe");
  ProcessResult r = runWine(installer, {"/s"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(run + "/App/data.txt")) << r.output;

  // The links land in the user's programs menu and start menu of the prefix (the desktop of a
  // prefix is the user's home folder, which a test leaves alone).
  bool programsLink = false, startLink = false;
  for (auto it = fs::recursive_directory_iterator(prefix + "/drive_c/users", fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::string path = it->path().string();
    if (path.find("Kiv Test/Kiv Data.lnk") != std::string::npos) programsLink = true;
    if (path.find("Start Menu/Kiv Start.lnk") != std::string::npos) startLink = true;
  }
  EXPECT_TRUE(programsLink);
  EXPECT_TRUE(startLink);

  // SavePath remembered the destination under the default path's value name.
  RunOptions o = options();
  o.environment.push_back({"WINEPREFIX", prefix});
  o.environment.push_back({"WINEDEBUG", "-all"});
  ProcessResult q = runProgram({kWine, "reg", "query", "HKCU\\Software\\Ombrix SFX"}, o);
  EXPECT_NE(q.output.find("App"), std::string::npos) << q.output;
}
}  // namespace
#endif

#ifndef _WIN32
namespace {
// Encrypted installers: the password is typed as a line on the console.
class EncryptedInstaller : public Installer {
 protected:
  std::string buildEncrypted(const std::string& passwordSwitch, const std::string& versionSwitch) {
    writeWholeFile(tmp.file("script.txt"), "Path=.\\App\n");
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-m3", passwordSwitch, versionSwitch,
                                  "-sfx" + binaryPath("kivsfx"), "-z" + tmp.file("script.txt"),
                                  tmp.file("enc"), payload + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file("enc");
  }
};

TEST_F(EncryptedInstaller, PasswordsVersionsAndWrongAnswers) {
  const std::string longPassword = "correct horse battery staple!";  // 29 characters
  struct Case {
    const char* name;
    std::string passwordSwitch, versionSwitch, input;
    int exitCode;
    const char* message;
    bool extracted;
  } cases[] = {
      {"short v36", "-pshort", "-ev36", "short\n", 0, "", true},
      {"long v29", "-p" + longPassword, "-ev29", longPassword + "\n", 0, "", true},
      {"long v36", "-p" + longPassword, "-ev36", longPassword + "\n", 0, "", true},
      {"wrong password", "-pshort", "-ev36", "other\n", 3, "CRC failed in the encrypted file", false},
      {"empty password", "-pshort", "-ev36", "\n", 1, "Wrong password for", false},
      {"cancelled prompt", "-pshort", "-ev36", "", 255, "Wrong password for", false},
      {"headers, right password", "-hpshort", "-ev36", "short\n", 0, "", true},
      {"headers, wrong password", "-hpshort", "-ev29", "other\n", 3, "(wrong password ?)", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(run + "/App");
    std::string installer = buildEncrypted(c.passwordSwitch, c.versionSwitch);
    ProcessResult r = runProgram({installer, "-s"}, options(c.input));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_EQ(fs::exists(run + "/App/data.txt"), c.extracted) << c.name;
    if (c.extracted) {
      EXPECT_EQ(readWholeFile(run + "/App/data.txt"), "new data\n") << c.name;
    }
    if (c.input.size() > 5) {
      EXPECT_EQ(r.output.find(c.input.substr(0, c.input.size() - 1)), std::string::npos)
          << c.name << ": the password is never shown";
    }
  }
}

// Ctrl+C while the password is typed (echo off) ends the run and gives the terminal its echo back.
TEST_F(EncryptedInstaller, InterruptAtThePasswordPromptGivesTheTerminalBack) {
  std::string installer = buildEncrypted("-pshort", "-ev36");
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(run.c_str()) != 0) _exit(126);
    execl(installer.c_str(), installer.c_str(), "-s", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  termios t{};
  bool echoOff = false;
  for (int rounds = 0; rounds < 300 && !echoOff; rounds++) {  // up to 30 s for the prompt
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, size_t(n));
    }
    echoOff = seen.find("password") != std::string::npos && tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO);
  }
  ASSERT_TRUE(echoOff) << seen;
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_TRUE(t.c_lflag & ECHO) << "echo still off after the run ended";
  close(master);
  EXPECT_FALSE(fs::exists(run + "/App/data.txt"));
}
}  // namespace
#endif
