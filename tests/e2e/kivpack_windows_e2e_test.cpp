// kivpack.exe, the packer built for Windows, run under Wine as a Windows publisher runs it: the
// 32-bit and the 64-bit build go through the same cases, in one Wine prefix for the whole suite,
// with their files under the prefix's drive C: so that they can be named as C:\... as well.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecond = 1000000000;
const char kWineServer[] = "/usr/lib/wine/wineserver";
const char kGruesse[] = "Gr\xC3\xBC\xC3\x9F\x65";     // "Grüße"
const char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";     // "日本"
const char kNamae[] = "\xE5\x90\x8D\xE5\x89\x8D.txt";  // "名前.txt"

struct WindowsBuild {
  const char* name;
  const char* wine;  // the loader for programs of this build
  const char* folder;
};

void PrintTo(const WindowsBuild& build, std::ostream* out) { *out << build.name; }

const WindowsBuild kBuilds[] = {
    {"Win32", "/usr/lib/wine/wine", "../win32/"},
    {"Win64", "/usr/lib/wine/wine64", "../win64/"},
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a terminal shows of Wine's console output: Wine draws the console with cursor moves
// ("\x1b[<n>C" for n blanks) and hides the cursor around each character; the text is kept,
// blanks for cursor moves, other control sequences and carriage returns dropped.
std::string screenText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\r') continue;
    if (raw[i] != '\x1b') {
      out += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) j++;
      if (j < raw.size() && raw[j] == 'C') out.append(size_t(std::max(1, std::atoi(raw.c_str() + i + 2))), ' ');
      i = j;
    } else {
      i++;
    }
  }
  return out;
}

// The files of a folder and below it, by relative path, with their bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readWholeFile(e.path().string());
  return out;
}

class WindowsPacker : public ::testing::TestWithParam<WindowsBuild> {
 protected:
  static std::string prefix_;
  static bool ownPrefix_;

  static void SetUpTestSuite() {
    const char* shared = std::getenv("WINEPREFIX");
    ownPrefix_ = !shared || !*shared;
    if (!ownPrefix_) {
      prefix_ = shared;
      return;
    }
    char name[] = "/tmp/kivpackwin.XXXXXX";
    prefix_ = mkdtemp(name) ? name : "";
  }

  static void TearDownTestSuite() {
    if (!ownPrefix_ || prefix_.empty()) return;
    RunOptions o;
    o.environment = wineEnvironment();
    runProgram({kWineServer, "-k"}, o);
    fs::remove_all(prefix_);
  }

  static std::vector<std::pair<std::string, std::string>> wineEnvironment() {
    // A UTF-8 locale: Wine takes Unix file names in the locale's encoding.
    return {{"WINEPREFIX", prefix_},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"LC_ALL", "C.UTF-8"}};
  }

  std::string packer;  // kivpack.exe of the build under test
  std::string module;  // the 32-bit installer module
  std::string root;    // this test's folder on drive C:

  void SetUp() override {
    packer = binaryPath(std::string(GetParam().folder) + "kivpack.exe");
    module = binaryPath("../win32/kivsfx.exe");
    if (packer.empty() || module.empty() || access(GetParam().wine, X_OK) != 0 || prefix_.empty())
      GTEST_SKIP() << "needs " << GetParam().folder << "kivpack.exe, build/win32/kivsfx.exe and " << GetParam().wine;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->name());
    for (char& c : leaf)
      if (c == '/') c = '-';
    root = prefix_ + "/drive_c/kivpack-e2e/" + leaf;
    fs::remove_all(root);
    fs::create_directories(root);
    makeTree(root + "/files");
    fs::copy_file(module, root + "/module.exe");
  }

  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  // The Windows name of a path below drive_c.
  std::string windowsPath(const std::string& unixPath) const {
    std::string driveC = prefix_ + "/drive_c";
    std::string rest = unixPath.substr(driveC.size());
    for (char& c : rest)
      if (c == '/') c = '\\';
    return "C:" + rest;
  }

  // A tree with text to compress, data that does not shrink, names outside ASCII (a folder among
  // them), a read-only file, and whole-second times.
  static void makeTree(const std::string& top) {
    std::string text, noise;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i % 97) + " of the sample text\n";
    uint32_t x = 2463534242u;
    for (int i = 0; i < 150000; i++) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      noise += char(x);
    }
    fs::create_directories(top + "/sub");
    fs::create_directories(top + "/" + kNihon);
    writeWholeFile(top + "/top.txt", "top\n");
    writeWholeFile(top + "/sub/a.txt", "a in sub\n");
    writeWholeFile(top + "/sub/text.txt", text);
    writeWholeFile(top + "/noise.bin", noise);
    writeWholeFile(top + "/" + kGruesse + ".txt", "Gr\xC3\xBC\xC3\x9F\x65 aus Wien\n");
    writeWholeFile(top + "/" + kNihon + "/" + kNamae, "namae\n");
    writeWholeFile(top + "/readonly.txt", "keep\n");
    chmod((top + "/readonly.txt").c_str(), 0444);
    int64_t t = int64_t(1700000000) * kSecond;
    for (const char* f : {"top.txt", "sub/a.txt", "sub/text.txt", "noise.bin", "readonly.txt"}) {
      setMtime(top + "/" + f, t);
      t += 3601 * kSecond;
    }
    setMtime(top + "/" + kGruesse + ".txt", t);
    setMtime(top + "/" + kNihon + "/" + kNamae, t + kSecond);
    setMtime(top + "/" + kNihon, t + 2 * kSecond);
    setMtime(top + "/sub", t + 3 * kSecond);
  }

  RunOptions wineOptions(const std::string& dir) const {
    RunOptions o;
    o.workingDir = dir.empty() ? root : dir;
    o.environment = wineEnvironment();
    return o;
  }

  // kivpack.exe with these arguments, in `dir` (default: the test's folder), from a pipe.
  ProcessResult pack(const std::vector<std::string>& args, const std::string& dir = "") const {
    return runWindows(packer, args, dir);
  }

  ProcessResult runWindows(const std::string& program, const std::vector<std::string>& args,
                           const std::string& dir = "", const char* wine = nullptr) const {
    std::vector<std::string> argv = {wine ? wine : GetParam().wine, program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = runProgram(argv, wineOptions(dir));
    r.output = withoutWineNotes(r.output);
    return r;
  }

  // kivpack.exe on a pseudo-terminal, where Wine gives it a console. Each answer is typed (with
  // Enter) once the screen shows its cue. The output is what the terminal showed, as screenText.
  ProcessResult packOnConsole(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& answers) const {
    ProcessResult result;
    std::vector<std::string> argv = {GetParam().wine, packer};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    auto environment = wineEnvironment();
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 120;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
      if (chdir(root.c_str()) != 0) _exit(126);
      for (const auto& e : environment) setenv(e.first.c_str(), e.second.c_str(), 1);
      execv(cargs[0], cargs.data());
      _exit(127);
    }
    std::string raw;
    size_t next = 0, searchFrom = 0;
    char buf[4096];
    int status = 0;
    bool ended = false;
    for (;;) {
      // Wine's server, started by the child, may keep the terminal open after the child ends: the
      // child's end, not the terminal's, ends the reading.
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        if (ended) break;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        continue;
      }
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once every holder has closed the terminal
      raw.append(buf, size_t(n));
      std::string screen = screenText(raw);
      if (next < answers.size() && screen.find(answers[next].first, searchFrom) != std::string::npos) {
        searchFrom = screen.find(answers[next].first, searchFrom) + answers[next].first.size();
        // Wine's console takes keys once it has put the terminal into raw mode; keys typed before
        // are echoed by the terminal and lost.
        termios mode{};
        while (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) && waitpid(pid, &status, WNOHANG) == 0)
          usleep(10000);
        std::string typed = answers[next].second + "\r";
        if (write(master, typed.data(), typed.size()) < 0) break;
        next++;
      }
    }
    close(master);
    if (!ended) waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = withoutWineNotes(screenText(raw));
    return result;
  }

  // The Linux kivpack, for comparison.
  ProcessResult packNative(const std::vector<std::string>& args, const std::string& dir = "") const {
    std::vector<std::string> argv = {binaryPath("kivpack")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.workingDir = dir.empty() ? root : dir;
    return runProgram(argv, o);
  }
};

std::string WindowsPacker::prefix_;
bool WindowsPacker::ownPrefix_ = false;

// The installed layout: kivsfx.exe (the 32-bit module) beside kivpack.exe. "a -sfx" without a
// module and "texts" without one take it; the installer it writes runs and recreates the tree.
TEST_P(WindowsPacker, DefaultModuleIsTheOneBesideThePacker) {
  std::string bin = root + "/bin";
  fs::create_directories(bin);
  fs::copy_file(packer, bin + "/kivpack.exe");
  fs::copy_file(module, bin + "/kivsfx.exe");
  writeWholeFile(root + "/script.txt", "Title=Windows packer\r\nOverwrite=1\r\n");

  ProcessResult r = runWindows(bin + "/kivpack.exe", {"a", "-sfx", "-zscript.txt", "setup", "files\\."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "Done: setup.exe")) << r.output;
  std::string installer = readWholeFile(root + "/setup.exe");
  std::string moduleBytes = readWholeFile(module);
  ASSERT_GT(installer.size(), moduleBytes.size());
  EXPECT_EQ(installer.compare(0, moduleBytes.size(), moduleBytes), 0) << "the installer does not start with the module";

  // The 32-bit installer under 32-bit Wine, silently, in a folder of its own.
  fs::create_directories(root + "/dest");
  r = runWindows(root + "/setup.exe", {"/s"}, root + "/dest", "/usr/lib/wine/wine");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(describeDifferences(readTree(root + "/files"), readTree(root + "/dest")), "");

  // The template of the texts, from the same default module: the Linux packer's lines, ended
  // as Windows ends lines in text output, and taken back by -lang as it is.
  r = runWindows(bin + "/kivpack.exe", {"texts"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ProcessResult native = packNative({"texts", "-sfxmodule.exe"});
  ASSERT_EQ(native.exitCode, 0) << native.output;
  std::string lines = r.output;
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
  EXPECT_EQ(lines, native.output);
  writeWholeFile(root + "/template.txt", r.output);
  r = runWindows(bin + "/kivpack.exe", {"a", "-y", "-sfx", "-langtemplate.txt", "setup", "files"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// a, l, t and x on a plain archive: names shown with "\", every file checked, the tree recreated
// with its times and its read-only file.
TEST_P(WindowsPacker, ListsTestsAndExtracts) {
  ProcessResult r = pack({"a", "files.kiv", "files"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  r = pack({"l", "files.kiv"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const std::string& name : std::vector<std::string>{"files\\sub\\a.txt", std::string("files\\") + kGruesse + ".txt",
                           std::string("files\\") + kNihon + "\\" + kNamae})
    EXPECT_TRUE(contains(r.output, name)) << name << " missing in\n" << r.output;
  EXPECT_TRUE(contains(r.output, "7 files, 3 folders")) << r.output;

  r = pack({"t", "files.kiv"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files tested, 0 failed")) << r.output;

  r = pack({"x", "files.kiv", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(describeDifferences(readTree(root + "/files"), readTree(root + "/out/files")), "");

  // Damage is found and reported as such.
  std::string bytes = readWholeFile(root + "/files.kiv");
  bytes[bytes.size() / 2] ^= 0x55;
  writeWholeFile(root + "/broken.kiv", bytes);
  r = pack({"t", "broken.kiv"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
}

// An archive whose name is outside ASCII is listed, tested and extracted, into a destination
// folder whose name is outside ASCII too (and outside the ANSI code page).
TEST_P(WindowsPacker, NonAsciiArchiveAndDestinationNames) {
  std::string archive = std::string(kGruesse) + ".kiv", dest = std::string(kNihon) + "-" + kGruesse;
  ProcessResult r = pack({"a", archive, "files"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = pack({"l", archive});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files, 3 folders")) << r.output;
  r = pack({"t", archive});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files tested, 0 failed")) << r.output;
  r = pack({"x", archive, dest});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "Done: extracted into " + dest)) << r.output;
  // The core's lines (ANSI) reach the output as UTF-8.
  EXPECT_TRUE(contains(r.output, std::string("Extracting files\\") + kGruesse + ".txt")) << r.output;
  EXPECT_EQ(describeDifferences(readTree(root + "/files"), readTree(root + "/" + dest + "/files")), "");
}

// A password asked on the console (typed twice, not shown) is the password the installer's box
// and every other reader take for the same typing, also outside ASCII: the Linux packer tests
// the archive with it, kivpack.exe asks for it again for t, and takes it with -p for x.
TEST_P(WindowsPacker, PasswordAskedOnTheConsole) {
  const std::string password = "Schl\xC3\xBCssel";  // "Schlüssel"
  ProcessResult r = packOnConsole({"a", "-p", "secret.kiv", "files"},
                                  {{"Enter password", password}, {"Repeat password", password}});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(contains(r.output, password)) << "the password was shown:\n" << r.output;

  ProcessResult n = packNative({"t", "-p" + password, "secret.kiv"});
  EXPECT_EQ(n.exitCode, 0) << n.output;
  EXPECT_TRUE(contains(n.output, "7 files tested, 0 failed")) << n.output;

  r = packOnConsole({"t", "secret.kiv"}, {{"Password for", password}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files tested, 0 failed")) << r.output;

  r = pack({"x", "-p" + password, "secret.kiv", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(describeDifferences(readTree(root + "/files"), readTree(root + "/out/files")), "");

  // A password the installer could not take is refused before anything is written.
  r = pack({"a", std::string("-p") + kNihon, "nihon.kiv", "files"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(contains(r.output, "ANSI code page")) << r.output;
  EXPECT_FALSE(fs::exists(root + "/nihon.kiv"));
}

// On a console, names outside ASCII are shown as they are, in l, t and the lines of a.
TEST_P(WindowsPacker, ConsoleShowsNamesOutsideAscii) {
  ProcessResult r = packOnConsole({"a", "files.kiv", "files"}, {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string gruesse = std::string("files\\") + kGruesse + ".txt", namae = std::string(kNihon) + "\\" + kNamae;
  EXPECT_TRUE(contains(r.output, "Adding  " + gruesse)) << r.output;
  r = packOnConsole({"l", "files.kiv"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, gruesse)) << r.output;
  EXPECT_TRUE(contains(r.output, namae)) << r.output;
  r = packOnConsole({"t", "files.kiv"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "OK      " + gruesse)) << r.output;
}

// Inputs named with "\" and with a drive (C:\...) store the same entries as the Linux packer given
// the same inputs with "/": byte for byte the same archive.
TEST_P(WindowsPacker, BackslashAndDrivePathsStoreTheSameEntries) {
  const std::string tf = "-tf20240229235959";
  struct Case {
    const char* what;
    std::vector<std::string> windowsInputs, linuxInputs;
  } cases[] = {
      {"backslashes", {"files\\sub\\a.txt", std::string("files\\") + kNihon, "files\\sub\\"},
       {"files/sub/a.txt", std::string("files/") + kNihon, "files/sub/"}},
      {"drive path", {windowsPath(root + "/files")}, {"files"}},
      {"drive path contents", {windowsPath(root + "/files") + "\\."}, {"files/."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root + "/w");
    fs::remove_all(root + "/n");
    fs::create_directories(root + "/w");
    fs::create_directories(root + "/n");
    std::vector<std::string> args = {"a", tf, "w\\out.kiv"};
    args.insert(args.end(), c.windowsInputs.begin(), c.windowsInputs.end());
    ProcessResult r = pack(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> nativeArgs = {"a", tf, "n/out.kiv"};
    nativeArgs.insert(nativeArgs.end(), c.linuxInputs.begin(), c.linuxInputs.end());
    ProcessResult n = packNative(nativeArgs);
    ASSERT_EQ(n.exitCode, 0) << n.output;
    EXPECT_TRUE(readWholeFile(root + "/w/out.kiv") == readWholeFile(root + "/n/out.kiv"));
  }
}

// With the same -tf time, the same module and the same inputs, kivpack.exe writes the installer
// the Linux kivpack writes, byte for byte: compressed with a translation and a script, solid with
// PPMd, and stored in volumes. The volume set is then listed, tested and extracted.
TEST_P(WindowsPacker, InstallersMatchTheLinuxPacker) {
  fs::copy_file(std::string(KIV_SOURCE_DIR) + "/translations/de.txt", root + "/de.txt");
  writeWholeFile(root + "/script.txt", "Title=Gr\xC3\xBC\xC3\x9F\x65\r\nOverwrite=1\r\n");
  const std::vector<std::vector<std::string>> switchSets = {
      {"-langde.txt", "-zscript.txt"},
      {"-m5", "-s", "-mp"},
      {"-m0", "-v64k", "-zscript.txt"},
  };
  for (const auto& switches : switchSets) {
    std::string shown;
    for (const std::string& s : switches) shown += s + " ";
    SCOPED_TRACE(shown);
    fs::remove_all(root + "/w");
    fs::remove_all(root + "/n");
    fs::create_directories(root + "/w");
    fs::create_directories(root + "/n");
    std::vector<std::string> args = {"a", "-tf20230615120000", "-sfxmodule.exe"};
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<std::string> windowsArgs = args, nativeArgs = args;
    windowsArgs.insert(windowsArgs.end(), {"w\\setup.exe", "files"});
    nativeArgs.insert(nativeArgs.end(), {"n/setup.exe", "files"});
    ProcessResult r = pack(windowsArgs);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ProcessResult n = packNative(nativeArgs);
    ASSERT_EQ(n.exitCode, 0) << n.output;
    std::map<std::string, std::string> windowsFiles = filesBelow(root + "/w"), nativeFiles = filesBelow(root + "/n");
    ASSERT_FALSE(windowsFiles.empty());
    EXPECT_EQ(windowsFiles.size(), nativeFiles.size());
    for (const auto& f : nativeFiles) EXPECT_TRUE(windowsFiles[f.first] == f.second) << f.first << " differs";
  }

  // The last set is a volume set: read through all its volumes.
  ASSERT_TRUE(fs::exists(root + "/w/setup.part3.kiv"));
  ProcessResult r = pack({"l", "w\\setup.part1.exe"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files, 3 folders")) << r.output;
  r = pack({"t", "w\\setup.part1.exe"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "7 files tested, 0 failed")) << r.output;
  r = pack({"x", "w\\setup.part1.exe", "out"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(filesBelow(root + "/files") == filesBelow(root + "/out/files"));
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsPacker, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<WindowsBuild>& build) { return build.param.name; });

}  // namespace

#endif  // _WIN32
