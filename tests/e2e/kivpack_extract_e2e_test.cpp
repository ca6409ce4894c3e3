// What a user meets first: the default method, `kivpack x`, and the progress line on a terminal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "archive/archive_file.h"
#include "archive_builder.h"
#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string kivpack() { return binaryPath("kivpack"); }

ProcessResult pack(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
  std::vector<std::string> argv = {kivpack()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a program with a pseudo-terminal as its standard input, output and error; returns what the
// terminal received.
ProcessResult runOnTerminal(const std::vector<std::string>& argv, const std::string& workingDir,
                            const std::vector<std::pair<std::string, std::string>>& environment) {
  ProcessResult result;
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    for (const auto& e : environment) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    result.output.append(buf, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Text that LZ and PPMd both pack well: words in varying order.
std::string sampleText(size_t bytes) {
  const char* words[] = {"archive", "installer", "the",    "folder", "extract", "module", "of",
                         "progress", "file",     "window", "a",      "setup",   "and",    "volume"};
  std::string text;
  uint32_t x = 12345;
  while (text.size() < bytes) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 14];
    text += (x >> 8) % 11 == 0 ? ".\n" : " ";
  }
  return text;
}

std::string pseudoRandom(size_t bytes, uint32_t seed) {
  std::string out(bytes, '\0');
  for (char& c : out) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    c = char(seed);
  }
  return out;
}

// Whether each compressed file's data starts with a PPMd block (the first bit of a block header).
std::map<std::string, bool> startsWithPpm(const std::string& path) {
  std::map<std::string, bool> out;
  CommandOptions options;
  std::snprintf(options.archiveName, sizeof options.archiveName, "%s", path.c_str());
  ArchiveFile archive(&options);
  if (!archive.openArchive(options.archiveName, nullptr)) return out;
  while (archive.readHeader() > 0 && archive.headerType != BlockEnd) {
    const FileHeader& h = archive.fileHeader;
    if (archive.headerType == BlockFile && !isDirectoryEntry(h) && h.method != kMethodStored && h.packedSize) {
      archive.seekTo(archive.nextBlockPos - int64_t(h.packedSize));
      uint8_t first = 0;
      archive.readData(&first, 1);
      out[h.name] = (first & 0x80) != 0;
    }
    archive.seekToNext();
  }
  return out;
}

class KivpackUser : public ::testing::Test {
 protected:
  void SetUp() override {
    src = tmp.file("src");
    fs::create_directories(src + "/docs/deep");
    writeWholeFile(src + "/docs/readme.txt", sampleText(200000));
    writeWholeFile(src + "/docs/deep/notes.txt", "short note\n");
    writeWholeFile(src + "/data.bin", pseudoRandom(150000, 7));
    writeWholeFile(src + "/empty.txt", "");
    // Whole seconds: the archive keeps times in 100 ns steps. Folders last, deepest first.
    const char* paths[] = {"docs/readme.txt", "docs/deep/notes.txt", "data.bin", "empty.txt", "docs/deep", "docs"};
    for (const char* p : paths) setMtime(src + "/" + p, int64_t(1700000000) * 1000000000);
  }
  std::string module() {
    std::string m = binaryPath("kivsfx");
    return !m.empty() && fs::file_size(m) <= 0x7FFF0 ? m : std::string();  // sanitizer builds are too large
  }
  TempDir tmp;
  std::string src;
};

// By default the text is packed with LZ (m3), the random data stays stored, and the archive comes
// out smaller than the two large inputs together.
TEST_F(KivpackUser, DefaultPackIsLzWithoutPpmd) {
  ProcessResult r = pack({"a", "-y", tmp.file("d.kiv"), src + "/."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(contains(r.output, "PPMd")) << r.output;
  ProcessResult list = pack({"l", tmp.file("d.kiv")});
  EXPECT_TRUE(contains(list.output, "m3      docs/readme.txt")) << list.output;
  EXPECT_TRUE(contains(list.output, "store   data.bin")) << list.output;  // random data stays stored
  std::map<std::string, bool> ppm = startsWithPpm(tmp.file("d.kiv"));
  // An ASSERT rather than an EXPECT, because the operator[] below would add a false entry for a
  // missing name and so hide it.
  ASSERT_EQ(ppm.count("docs\\readme.txt"), 1u);
  EXPECT_FALSE(ppm["docs\\readme.txt"]);
  // This is the sum of the readme and data.bin sizes, so a smaller archive shows that the text
  // really was compressed.
  EXPECT_LT(fs::file_size(tmp.file("d.kiv")), 200000u + 150000u);

  // Asked for: PPMd codes the text, and the memory the installer needs is printed.
  // (In a solid archive only the first file starts with a block header: there the printed note
  // tells.)
  struct Case {
    std::vector<std::string> switches;
    bool ppm;
  } cases[] = {
      {{"-mp"}, true},
      {{"-mp", "-mpm16"}, true},
      {{"-m5"}, true},           // the text gains well over 10 % with PPMd
      {{"-m5", "-mp-"}, false},
      {{"-m5", "-s"}, false},    // solid: no file-by-file trial, LZ alone
      {{"-m4"}, false},
  };
  // Each case repacks the same p.kiv with -y and checks it before the next case replaces it.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a", "-y"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(tmp.file("p.kiv"));
    args.push_back(src + "/.");
    ProcessResult p = pack(args);
    ASSERT_EQ(p.exitCode, 0) << p.output;
    // The label used in failure messages is the first switch and, if there is one, the second,
    // e.g. "-m5 -mp-".
    std::string label = c.switches[0] + (c.switches.size() > 1 ? " " + c.switches[1] : "");
    // Only the {-m5, -s} case ends with -s, so only that case relies on the printed note alone.
    if (c.switches.back() != "-s") {
      EXPECT_EQ(startsWithPpm(tmp.file("p.kiv"))["docs\\readme.txt"], c.ppm) << label;
    }
    EXPECT_EQ(contains(p.output, "PPMd"), c.ppm) << label << "\n" << p.output;
    if (c.ppm) {
      // The expected figure is 17 MB with -mpm16 and 129 MB for every other case that expects
      // PPMd.
      std::string mb = c.switches.size() > 1 && c.switches[1] == "-mpm16" ? "17 MB" : "129 MB";
      EXPECT_TRUE(contains(p.output, "needs " + mb + " of memory")) << label << "\n" << p.output;
    }
    // Every archive, whichever method was chosen, must pass t with exit code 0.
    EXPECT_EQ(pack({"t", tmp.file("p.kiv")}).exitCode, 0) << label;
  }
}

// Names are stored with backslashes (see the map keys above), yet no backslash may appear anywhere
// in the add output.
TEST_F(KivpackUser, NamesAreShownWithTheLocalSeparator) {
  ProcessResult r = pack({"a", "-y", tmp.file("n.kiv"), src + "/."});
  EXPECT_TRUE(contains(r.output, "Adding  docs/deep/notes.txt")) << r.output;
  EXPECT_FALSE(contains(r.output, "\\")) << r.output;
  EXPECT_TRUE(contains(pack({"t", tmp.file("n.kiv")}).output, "OK      docs/deep/notes.txt"));
}

// The tests expect exit code 7 for an unknown switch; the -h check only looks for the x command in
// the usage text.
TEST_F(KivpackUser, CommandLineBasics) {
  ProcessResult version = pack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(contains(version.output, "kivpack ")) << version.output;
  ProcessResult bad = pack({"a", "-q", "x.kiv", "f"});
  EXPECT_EQ(bad.exitCode, 7);
  EXPECT_TRUE(contains(bad.output, "unknown switch -q")) << bad.output;
  EXPECT_TRUE(contains(pack({"-h"}).output, "kivpack x ")) << "the usage names x";
}

TEST_F(KivpackUser, ExtractsArchivesAndInstallers) {
  ASSERT_EQ(pack({"a", "-y", tmp.file("plain.kiv"), src + "/."}).exitCode, 0);
  // The DEST here does not exist yet, so x must create the whole path out1/new/dir before it
  // extracts.
  ProcessResult x = pack({"x", tmp.file("plain.kiv"), tmp.file("out1/new/dir")});
  EXPECT_EQ(x.exitCode, 0) << x.output;
  EXPECT_EQ(describeDifferences(readTree(src), readTree(tmp.file("out1/new/dir"))), "");

  // Without DEST: the current folder. Existing files are kept (exit 1) unless -y replaces them.
  fs::create_directories(tmp.file("out2"));
  // Running in out2 makes x without a DEST write its files there.
  RunOptions inOut2;
  inOut2.workingDir = tmp.file("out2");
  EXPECT_EQ(pack({"x", tmp.file("plain.kiv")}, inOut2).exitCode, 0);
  // Changing empty.txt means the next plain x meets an existing file, which it must keep and
  // report, ending with 1.
  writeWholeFile(tmp.file("out2/empty.txt"), "mine");
  ProcessResult kept = pack({"x", tmp.file("plain.kiv")}, inOut2);
  EXPECT_EQ(kept.exitCode, 1) << kept.output;
  EXPECT_TRUE(contains(kept.output, "kept the existing")) << kept.output;
  EXPECT_EQ(readWholeFile(tmp.file("out2/empty.txt")), "mine");
  EXPECT_EQ(pack({"x", "-y", tmp.file("plain.kiv")}, inOut2).exitCode, 0);
  EXPECT_EQ(readWholeFile(tmp.file("out2/empty.txt")), "");

  // An installer: its archive is extracted, its script is not run.
  std::string m = module();
  // The skip covers only the installer part; the checks above have already run.
  if (m.empty()) GTEST_SKIP() << "module larger than its marker scan";
  // Setup and Path name things the test can look for afterwards: ran-setup in out3 and /nowhere at
  // the filesystem root.
  writeWholeFile(tmp.file("script.txt"), "Setup=touch ran-setup\r\nPath=/nowhere/at/all\r\nSilent=1\r\n");
  // The installer is built from the module and script.txt, and the output file setup is then given
  // to x like any archive.
  ASSERT_EQ(pack({"a", "-y", "-sfx" + m, "-z" + tmp.file("script.txt"), tmp.file("setup"), src + "/."}).exitCode, 0);
  ProcessResult xi = pack({"x", tmp.file("setup"), tmp.file("out3")});
  EXPECT_EQ(xi.exitCode, 0) << xi.output;
  EXPECT_EQ(describeDifferences(readTree(src), readTree(tmp.file("out3"))), "");
  EXPECT_FALSE(fs::exists(tmp.file("out3/ran-setup")));
  EXPECT_FALSE(fs::exists("/nowhere"));
}

TEST_F(KivpackUser, ExtractsEncryptedArchivesAndVolumeSets) {
  ASSERT_EQ(pack({"a", "-y", "-psecret", tmp.file("enc.kiv"), src + "/."}).exitCode, 0);
  ProcessResult right = pack({"x", "-psecret", tmp.file("enc.kiv"), tmp.file("right")});
  EXPECT_EQ(right.exitCode, 0) << right.output;
  EXPECT_EQ(describeDifferences(readTree(src), readTree(tmp.file("right"))), "");
  // A wrong -p must end with exit code 2 and the message "wrong password".
  ProcessResult wrong = pack({"x", "-pwrong", tmp.file("enc.kiv"), tmp.file("wrong")});
  EXPECT_EQ(wrong.exitCode, 2) << wrong.output;
  EXPECT_TRUE(contains(wrong.output, "wrong password")) << wrong.output;
  EXPECT_FALSE(fs::exists(tmp.file("wrong/docs/readme.txt")));  // no file with wrong contents stays
  // No password and no terminal to ask on (a new session has none): nothing is extracted.
  if (fs::exists("/usr/bin/setsid")) {
    // setsid -w starts kivpack in a new session without a controlling terminal and waits for it,
    // so its exit code comes back through setsid.
    ProcessResult none = runProgram({"/usr/bin/setsid", "-w", kivpack(), "x", tmp.file("enc.kiv"), tmp.file("none")});
    EXPECT_EQ(none.exitCode, 2) << none.output;
    EXPECT_TRUE(contains(none.output, "Wrong password for")) << none.output;
  }

  // The ASSERT that follows requires the 64k volumes to reach at least a third part.
  ASSERT_EQ(pack({"a", "-y", "-hpsecret", "-v64k", tmp.file("vol.kiv"), src + "/."}).exitCode, 0);
  ASSERT_TRUE(fs::exists(tmp.file("vol.part3.kiv")));
  ProcessResult vols = pack({"x", "-psecret", tmp.file("vol.part1.kiv"), tmp.file("vols")});
  EXPECT_EQ(vols.exitCode, 0) << vols.output;
  EXPECT_EQ(describeDifferences(readTree(src), readTree(tmp.file("vols"))), "");
  // With part3 removed the set is incomplete, so extracting from part1 must end with 2.
  fs::remove(tmp.file("vol.part3.kiv"));
  EXPECT_EQ(pack({"x", "-psecret", tmp.file("vol.part1.kiv"), tmp.file("vols2")}).exitCode, 2);
}

TEST_F(KivpackUser, HostileNamesStayInsideDest) {
  // Each entry tries a different way out of DEST: parent steps, a leading backslash, a drive
  // letter, a climb after a folder name, and a leading slash.
  std::string blocks = fileEntry("..\\..\\escaped.txt", "up") + fileEntry("\\rooted.txt", "root") +
                       fileEntry("C:\\drive.txt", "drive") + fileEntry("a\\..\\..\\b\\sneaky.txt", "sneak") +
                       fileEntry("/abs-slash.txt", "slash");
  fs::create_directories(tmp.file("host/in/dest"));
  writeWholeFile(tmp.file("host/hostile.kiv"), simpleArchive(blocks));
  ProcessResult r = pack({"x", tmp.file("host/hostile.kiv"), tmp.file("host/in/dest")});
  // Either 0 or 1 is accepted, because the test checks where files land, not how each name is
  // reported.
  EXPECT_LE(r.exitCode, 1) << r.output;
  // Nothing outside DEST: only the archive and DEST's own tree exist under host/.
  for (const auto& entry : fs::recursive_directory_iterator(tmp.file("host"))) {
    std::string p = entry.path().string();
    if (entry.is_regular_file() && p != tmp.file("host/hostile.kiv")) {
      // rfind(prefix, 0) == 0 is a starts-with test, so any file outside host/in/dest/ fails here
      // with its path.
      EXPECT_EQ(p.rfind(tmp.file("host/in/dest/"), 0), 0u) << p << " escaped\n" << r.output;
    }
  }
  EXPECT_FALSE(fs::exists("/rooted.txt"));
  EXPECT_FALSE(fs::exists("/abs-slash.txt"));
  EXPECT_EQ(readWholeFile(tmp.file("host/in/dest/escaped.txt")), "up");
}

// Names kept for the installer's temporary files: the packer leaves them out with a warning, and a
// reader that meets one says it does not extract it; both end with 1.
TEST_F(KivpackUser, ReservedNamesAreLeftOutAloud) {
  // The file's name starts with the reserved __kiv_ prefix, and it sits in an ordinary subfolder
  // among files that are packed.
  writeWholeFile(src + "/docs/__kiv_42_1.tmp", "temporary");
  ProcessResult r = pack({"a", "-y", tmp.file("out.kiv"), src});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "__kiv_42_1.tmp: names starting with __kiv_ are kept")) << r.output;
  EXPECT_FALSE(contains(pack({"l", tmp.file("out.kiv")}).output, "__kiv_"));

  // This name is upper case and inside a subfolder, so the reader's check is shown to ignore case;
  // the file beside it is still extracted.
  writeWholeFile(tmp.file("reserved.kiv"), simpleArchive(fileEntry("a.txt", "a") + fileEntry("sub\\__KIV_x", "x")));
  fs::create_directories(tmp.file("dest"));
  r = pack({"x", tmp.file("reserved.kiv"), tmp.file("dest")});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "__KIV_x is not extracted")) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("dest/a.txt")), "a");
  EXPECT_FALSE(fs::exists(tmp.file("dest/sub/__KIV_x")));
}

// Names with control characters: the packer stores them as they are and says so; l and t show
// each control character as '?', x writes the name Windows allows ('_' for each, DEL kept).
TEST_F(KivpackUser, ControlCharactersInNamesAreNeverPrintedRaw) {
  fs::create_directories(tmp.file("ctl"));
  // ESC [ 2 J is the terminal sequence that clears the screen if it is printed raw; DEL is the
  // other control byte tested.
  writeWholeFile(tmp.file("ctl/a\x1b[2Jb.txt"), "esc");
  writeWholeFile(tmp.file("ctl/del\x7f.txt"), "del");
  const char* forms[] = {"-u8", "-m1"};  // UTF-8 names; the compact form (default)
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    ProcessResult r = pack({"a", "-y", form, tmp.file("ctl.kiv"), tmp.file("ctl")});
    // The exit code 1 comes from the packer's note about such names, not from a failure.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "a?[2Jb.txt (shown with ? for each control character)")) << r.output;
    fs::remove_all(tmp.file("ctldest"));
    fs::create_directories(tmp.file("ctldest"));
    std::string shown;
    // The output of l, t and x is collected together so that one set of checks covers all three
    // commands.
    for (const char* command : {"l", "t"}) shown += pack({command, tmp.file("ctl.kiv")}).output;
    ProcessResult x = pack({"x", tmp.file("ctl.kiv"), tmp.file("ctldest")});
    EXPECT_EQ(x.exitCode, 0) << x.output;
    shown += x.output;
    EXPECT_TRUE(contains(shown, "a?[2Jb.txt")) << shown;
    EXPECT_TRUE(contains(shown, "del?.txt")) << shown;
    // Any byte below 0x20 other than newline fails, as does DEL, so even a carriage return or a
    // tab in the output counts.
    for (char c : shown) EXPECT_FALSE((uint8_t(c) < 0x20 && c != '\n') || c == 0x7F) << shown;
    // The extracted files sit under ctl/ because the archive was made from the folder path ctl.
    EXPECT_EQ(readWholeFile(tmp.file("ctldest/ctl/a_[2Jb.txt")), "esc");
    EXPECT_EQ(readWholeFile(tmp.file("ctldest/ctl/del\x7f.txt")), "del");
  }
}

// Output into a pipe whose reader has gone (`kivpack x … | head -1`): the work is finished all the
// same, and the exit code is the work's.
TEST_F(KivpackUser, OutputIntoAClosedPipeDoesNotEndTheWork) {
  ASSERT_EQ(pack({"a", "-y", tmp.file("tree.kiv"), src + "/."}).exitCode, 0);
  fs::create_directories(tmp.file("dest"));
  RunOptions o;
  // This gives the program a standard output whose reader is gone; killedBy 0 means no signal,
  // SIGPIPE included, ended the run.
  o.stdoutClosedPipe = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"x", tmp.file("tree.kiv"), tmp.file("dest")}, {"l", tmp.file("tree.kiv")},
        {"t", tmp.file("tree.kiv")}}) {
    SCOPED_TRACE(args[0]);
    ProcessResult r = pack(args, o);
    EXPECT_EQ(r.killedBy, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  // Checked after the loop, these files show that x went on to the end despite the closed pipe.
  EXPECT_EQ(readWholeFile(tmp.file("dest/docs/deep/notes.txt")), "short note\n");
  EXPECT_TRUE(fs::exists(tmp.file("dest/empty.txt")));
}

TEST_F(KivpackUser, CrcDamageFailsAndLeavesNoFile) {
  // -m0 stores the files, so the bytes of "short note" appear in the archive as they are and can
  // be found and changed.
  ASSERT_EQ(pack({"a", "-y", "-m0", tmp.file("s.kiv"), src + "/."}).exitCode, 0);
  std::string bytes = readWholeFile(tmp.file("s.kiv"));
  size_t at = bytes.find("short note");
  ASSERT_NE(at, std::string::npos);
  // XOR with 0x20 swaps the case of the letter ('s' to 'S'), so the size stays the same and only
  // the CRC can catch the change.
  bytes[at] ^= 0x20;
  writeWholeFile(tmp.file("s.kiv"), bytes);
  ProcessResult r = pack({"x", tmp.file("s.kiv"), tmp.file("crc")});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(contains(r.output, "CRC failed in docs/deep/notes.txt")) << r.output;
  EXPECT_FALSE(fs::exists(tmp.file("crc/docs/deep/notes.txt")));
  // The damage affects only the one file, so the others are still written.
  EXPECT_TRUE(fs::exists(tmp.file("crc/docs/readme.txt")));  // the other files are extracted
  // t reports the same damage, also with exit code 2.
  EXPECT_EQ(pack({"t", tmp.file("s.kiv")}).exitCode, 2);
}

// The progress line: drawn on a terminal (every step with KIV_PROGRESS_MS=0), and never into a
// pipe or a file.
TEST_F(KivpackUser, ProgressOnlyOnATerminal) {
  // Both the terminal runs and the piped runs get KIV_PROGRESS_MS=0, so a missing progress line in
  // a pipe cannot be put down to a slower refresh.
  const std::vector<std::pair<std::string, std::string>> everyStep = {{"KIV_PROGRESS_MS", "0"}};
  RunOptions piped;
  piped.environment = everyStep;

  // An empty working directory keeps the test's own folder; the archive and source paths are
  // absolute.
  ProcessResult onTerminal = runOnTerminal({kivpack(), "a", "-y", tmp.file("t.kiv"), src + "/."}, "", everyStep);
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.output;
  EXPECT_TRUE(contains(onTerminal.output, "\r")) << onTerminal.output;
  // "/4 files" matches the four files of the fixture's tree.
  EXPECT_TRUE(contains(onTerminal.output, "/4 files")) << onTerminal.output;
  EXPECT_TRUE(contains(onTerminal.output, "MB/s")) << onTerminal.output;
  EXPECT_TRUE(contains(onTerminal.output, "100%")) << onTerminal.output;
  ProcessResult inPipe = pack({"a", "-y", tmp.file("t.kiv"), src + "/."}, piped);
  EXPECT_EQ(inPipe.exitCode, 0);
  // "\x1b[" would begin an escape sequence, and none may reach a pipe.
  EXPECT_FALSE(contains(inPipe.output, "\r") || contains(inPipe.output, "\x1b[") || contains(inPipe.output, "MB/s"))
      << inPipe.output;

  fs::create_directories(tmp.file("tx"));
  ProcessResult xTerminal = runOnTerminal({kivpack(), "x", tmp.file("t.kiv"), tmp.file("tx")}, "", everyStep);
  EXPECT_EQ(xTerminal.exitCode, 0) << xTerminal.output;
  EXPECT_TRUE(contains(xTerminal.output, "%  ")) << xTerminal.output;
  // -y is needed because tx already holds the files from the terminal run.
  ProcessResult xPipe = pack({"x", "-y", tmp.file("t.kiv"), tmp.file("tx")}, piped);
  EXPECT_FALSE(contains(xPipe.output, "\r") || contains(xPipe.output, "\x1b[")) << xPipe.output;

  std::string m = module();
  if (m.empty()) GTEST_SKIP() << "module larger than its marker scan";
  ASSERT_EQ(pack({"a", "-y", "-sfx" + m, tmp.file("setup"), src + "/."}).exitCode, 0);
  fs::create_directories(tmp.file("i1"));
  fs::create_directories(tmp.file("i2"));
  // The installer runs with -s in i1 on a terminal here and in i2 through a pipe below, and both
  // trees must end up equal.
  ProcessResult install = runOnTerminal({tmp.file("setup"), "-s"}, tmp.file("i1"), everyStep);
  EXPECT_EQ(install.exitCode, 0) << install.output;
  EXPECT_TRUE(contains(install.output, "%  Extracting ")) << install.output;
  // "\x1b[K" is the sequence that erases to the end of the line.
  EXPECT_TRUE(contains(install.output, "\x1b[K")) << install.output;
  RunOptions quiet = piped;
  quiet.workingDir = tmp.file("i2");
  ProcessResult installPiped = runProgram({tmp.file("setup"), "-s"}, quiet);
  EXPECT_EQ(installPiped.exitCode, 0) << installPiped.output;
  // Piped installer output may contain no % at all, not merely no carriage return.
  EXPECT_FALSE(contains(installPiped.output, "\r") || contains(installPiped.output, "%")) << installPiped.output;
  EXPECT_EQ(describeDifferences(readTree(tmp.file("i1")), readTree(tmp.file("i2"))), "");
}

}  // namespace
#endif
