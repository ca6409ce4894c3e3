/*
 * Tests the packer's command-line parser, which fills PackOptions from a word list and on failure
 * returns false with a message in the error string. It also tests archiveFileName and
 * prepareComment. split cuts a line at single spaces, so no argument in these tests can contain a
 * blank. AcceptedLines passes the same PackOptions to every parse and checks the fields each line
 * is meant to set.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include "pack_command.h"

namespace {

// Empty pieces from repeated spaces are dropped, so an empty line gives no words at all.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(CommandLine, AcceptedLines) {
  PackOptions o;
  std::string error;
  // The value of -z is joined to the switch, and -sfx with nothing attached leaves sfxModule
  // empty. The words after the archive name become inputs, and -tf takes fourteen digits, from
  // year down to second.
  ASSERT_TRUE(parseCommandLine(split("a -y -m0 -s -zscript.txt -sfx out.exe dir file -tf20200102030405"), o, error))
      << error;
  EXPECT_EQ(o.command, 'a');
  EXPECT_TRUE(o.assumeYes && o.solid && o.sfx);
  EXPECT_EQ(o.sfxModule, "");
  EXPECT_EQ(o.commentFile, "script.txt");
  EXPECT_EQ(o.archive, "out.exe");
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"dir", "file"}));
  ASSERT_TRUE(o.fixedTime);
  EXPECT_EQ(o.fixedTime->year, 2020);
  EXPECT_EQ(o.fixedTime->second, 5);
  EXPECT_EQ(o.filters, -1);  // chosen by the level
  ASSERT_TRUE(parseCommandLine(split("a x.kiv f"), o, error));
  EXPECT_EQ(o.method, 3);  // compressed unless -m0 is asked for
  EXPECT_EQ(o.ppm, -1);

  // "--" ends the switches, so "-odd" becomes an input. -v10m gives 10 MiB, and -p supplies a
  // password and turns on encryption of data but not of headers.
  ASSERT_TRUE(parseCommandLine(split("a -sfx/m/kivsfx.exe -m5 -psecret -v10m x.kiv -- -odd"), o, error)) << error;
  EXPECT_EQ(o.sfxModule, "/m/kivsfx.exe");
  EXPECT_EQ(o.method, 5);
  EXPECT_TRUE(o.encrypt);
  EXPECT_FALSE(o.encryptHeaders);
  EXPECT_EQ(o.password.value_or(""), "secret");
  EXPECT_EQ(o.volumeSize, 10u * 1024 * 1024);
  EXPECT_EQ(o.inputs, std::vector<std::string>{"-odd"});

  // Size suffixes: k multiplies by 1024 and m by 1024 * 1024, for both -v and -mm.
  ASSERT_TRUE(parseCommandLine(split("a -v64k -mm512m x.kiv f"), o, error)) << error;
  EXPECT_EQ(o.volumeSize, 65536u);
  EXPECT_EQ(o.memoryBudget, 512u << 20);

  ASSERT_TRUE(parseCommandLine(split("a -hp x.kiv f"), o, error));
  EXPECT_TRUE(o.encrypt && o.encryptHeaders);
  EXPECT_FALSE(o.password);  // asked for later

  // -mf- and -mf+ force filters off (0) or on (1) whatever the level.
  ASSERT_TRUE(parseCommandLine(split("a -m3 -mf- x.kiv f"), o, error));
  EXPECT_EQ(o.filters, 0);
  ASSERT_TRUE(parseCommandLine(split("a -m1 -mf+ x.kiv f"), o, error));
  EXPECT_EQ(o.filters, 1);

  ASSERT_TRUE(parseCommandLine(split("a -m3 x.kiv f"), o, error));
  EXPECT_EQ(o.ppm, -1);  // text-like data by level
  EXPECT_EQ(o.ppmOrder, 0);
  // -mp gives ppm 1, -mp+ gives 2 and -mp- gives 0. -mpo sets the order (2 and 64 are accepted)
  // and -mpm sets ppmMemoryMb (1 and 256 are accepted).
  ASSERT_TRUE(parseCommandLine(split("a -m1 -mp -mpo64 -mpm256 x.kiv f"), o, error)) << error;
  EXPECT_EQ(o.ppm, 1);
  EXPECT_EQ(o.ppmOrder, 64);
  EXPECT_EQ(o.ppmMemoryMb, 256);
  ASSERT_TRUE(parseCommandLine(split("a -m5 -mp- -mpo2 -mpm1 x.kiv f"), o, error)) << error;
  EXPECT_EQ(o.ppm, 0);
  EXPECT_EQ(o.ppmOrder, 2);
  EXPECT_EQ(o.ppmMemoryMb, 1);

  ASSERT_TRUE(parseCommandLine(split("a -mp+ x.kiv f"), o, error)) << error;
  EXPECT_EQ(o.ppm, 2);

  ASSERT_TRUE(parseCommandLine(split("l x.kiv"), o, error));
  EXPECT_EQ(o.command, 'l');
  // For x the word after the archive is the destination, and it may be left out.
  ASSERT_TRUE(parseCommandLine(split("x -y -psecret setup.exe out/dir"), o, error)) << error;
  EXPECT_EQ(o.command, 'x');
  EXPECT_EQ(o.archive, "setup.exe");
  EXPECT_EQ(o.inputs, std::vector<std::string>{"out/dir"});
  EXPECT_EQ(o.password.value_or(""), "secret");
  ASSERT_TRUE(parseCommandLine(split("x setup.exe"), o, error)) << error;
  EXPECT_TRUE(o.inputs.empty());
}

TEST(CommandLine, RefusedLines) {
  // Each line must fail and leave a message. The causes are: an unknown command or switch, a
  // missing archive or input, an extra word for x or t, -m above 5, -mpo outside 2..64, -mpm
  // outside 1..256, a short -tf or month 13, an unknown size suffix, or a switch without its
  // value.
  const char* lines[] = {
      "",      "q arc f",   "x",   "x arc dest extra",        "a",          "a arc",         "a -m6 arc f",      "a -q arc f",
      "a -z arc f", "a -mf arc f", "a -v arc f", "a -v12q arc f", "a -tf2020 arc f", "a -tf20201340000000 arc f", "t arc extra",
      "a -mpo1 arc f", "a -mpo65 arc f", "a -mpo8x arc f", "a -mpo arc f", "a -mpm0 arc f", "a -mpm257 arc f",
      "a -mp+- arc f",
      // Volumes below 64 KiB would split an archive into a file per few bytes.
      "a -v1 arc f", "a -v65535 arc f", "a -v63k arc f", "a -mm arc f", "a -mm0 arc f", "a -mmx arc f",
  };
  for (const char* line : lines) {
    PackOptions o;
    std::string error;
    EXPECT_FALSE(parseCommandLine(split(line), o, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(CommandLine, ArchiveFileName) {
  // Without sfx a name with no extension gets .kiv, and a dot in a folder name does not count as
  // one. With sfx the name gets .exe only when the module name ends in .exe, in any case. An
  // extension already present is kept either way.
  struct Case {
    const char* archive;
    bool sfx;
    const char* module;
    const char* expected;
  } cases[] = {
      {"setup", false, "", "setup.kiv"},       {"setup.dat", false, "", "setup.dat"},
      {"dir.v2/setup", false, "", "dir.v2/setup.kiv"},
      {"setup", true, "/x/kivsfx", "setup"},   {"setup", true, "C:\\x\\KIVSFX.EXE", "setup.exe"},
      {"setup.bin", true, "kivsfx.exe", "setup.bin"},
  };
  for (const Case& c : cases) {
    PackOptions o;
    o.archive = c.archive;
    o.sfx = c.sfx;
    EXPECT_EQ(archiveFileName(o, c.module), c.expected) << c.archive;
  }
}

// A UTF-8 BOM is dropped. UTF-8 with characters beyond ASCII is turned into UTF-16LE, with a
// four-byte sequence becoming a surrogate pair. Bytes that are not valid UTF-8 are kept as they
// are. A UTF-16 file with a BOM loses the BOM and stays UTF-16.
TEST(Comment, StoredForms) {
  struct Case {
    std::string file;
    std::string bytes;
    bool utf16;
  } cases[] = {
      {"Title=Setup\r\n", "Title=Setup\r\n", false},
      {"\xEF\xBB\xBFTitle=x", "Title=x", false},                            // BOM dropped
      {"T=\xC3\xA9", std::string("T\0=\0\xE9\0", 6), true},                 // UTF-8 beyond ASCII
      {"T=\xE9", "T=\xE9", false},                                           // not UTF-8: kept
      {std::string("\xFF\xFEh\0i\0", 6), std::string("h\0i\0", 4), true},  // UTF-16 with BOM
      {"T=\xF0\x9F\x98\x80", std::string("T\0=\0\x3D\xD8\x00\xDE", 8), true},
  };
  for (const Case& c : cases) {
    CommentData d = prepareComment(c.file);
    EXPECT_EQ(d.bytes, c.bytes);
    EXPECT_EQ(d.utf16, c.utf16);
  }
}

}  // namespace
