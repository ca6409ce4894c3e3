// The publisher's icon and version information on an installer (kivpack -icon, -version): read
// back by wrestool from the squeezed and unsqueezed, 32- and 64-bit modules, the installer run
// under Wine and signed after packing, and bad input refused with no installer written.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

#include "e2e_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
// Each tool is run from a fixed path: wrestool is checked in SetUp, Wine, osslsigncode and openssl
// only by the test that signs, and objdump only decides whether the section-order check runs.
const char kWrestool[] = "/usr/bin/wrestool";
const char kObjdump[] = "/usr/bin/objdump";
const char kSign[] = "/usr/bin/osslsigncode";
const char kOpenssl[] = "/usr/bin/openssl";
// The value of one -version switch: key=value pairs separated by semicolons, with FileVersion and
// ProductVersion as four dotted numbers checked below in the binary version resource.
const char kVersion[] =
    "ProductName=Demo Tool;CompanyName=Example Ltd;FileDescription=Demo installer;FileVersion=1.2.3.4;"
    "ProductVersion=5.6.7.8;LegalCopyright=(c) 2024 Example";

// Writes the low 16 bits of v as two little-endian bytes; higher bits are dropped, so callers pass
// values up to 0xFFFF.
std::string le16(unsigned v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Reads four little-endian bytes starting at `at`; the caller must make sure at + 3 is inside the
// string.
uint32_t read32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
// Widens each character to two bytes with a zero high byte, which gives UTF-16LE only for ASCII
// text such as the resource keys searched for below.
std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += le16(uint8_t(c));
  return out;
}

// A square 32-bit bitmap image of an icon, its pixels a pattern of `seed`.
std::string bitmapImage(unsigned size, unsigned seed) {
  // A 40-byte bitmap header: header size, width, twice the height for colour plus mask, one plane,
  // 32 bits per pixel, then 24 zero bytes for the remaining fields.
  std::string image = le32(40) + le32(size) + le32(size * 2) + le16(1) + le16(32) + std::string(24, '\0');
  // Every pixel has full alpha and a value that changes with its index and the seed, so images of
  // the same size with different seeds differ byte for byte.
  for (unsigned i = 0; i < size * size; i++) image += le32(0xFF000000u | (i * 2654435761u + seed) >> 8);
  // The 1-bit mask has rows padded to four bytes: for size 16 that is 4 bytes a row, 64 in all, so
  // the image is 40 + 1024 + 64 = 1128 bytes.
  return image + std::string(size * ((size + 31) / 32 * 4), '\0');  // the mask
}

// An .ico file of `images`, each entry naming its size.
std::string iconFile(const std::vector<std::pair<unsigned, std::string>>& images) {
  // Icon file header: reserved 0, type 1, then the image count.
  std::string file = le16(0) + le16(1) + le16(unsigned(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image; with two images the
  // first lies at offset 38.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const auto& i : images) {
    // Width and height share the entry's size byte; a 0 there stands for 256 in the icon format,
    // which BadInputIsRefused uses for its large images.
    file += std::string{char(i.first), char(i.first), 0, 0} + le16(1) + le16(32) + le32(uint32_t(i.second.size())) +
            le32(offset);
    offset += uint32_t(i.second.size());
  }
  for (const auto& i : images) file += i.second;
  return file;
}

class InstallerIdentity : public testing::Test {
 protected:
  TempDir tmp;
  std::string payload = tmp.file("payload");
  // Kept as members so the tests can compare the resources read back from the installer with these
  // exact bytes.
  std::string images[2] = {bitmapImage(16, 1), bitmapImage(32, 2)};

  void SetUp() override {
    if (shippedModule().empty() || access(kWrestool, X_OK) != 0) GTEST_SKIP() << "needs the win32 build and wrestool";
    fs::create_directories(payload + "/sub");
    writeWholeFile(payload + "/a.txt", "alpha\n");
    writeWholeFile(payload + "/sub/b.txt", "beta\n");
    writeWholeFile(tmp.file("app.ico"), iconFile({{16, images[0]}, {32, images[1]}}));
  }

  ProcessResult pack(const std::string& module, const std::vector<std::string>& switches, const std::string& out) {
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-sfx" + module};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(out);
    argv.push_back(payload + "/.");
    return runProgram(argv);
  }
  std::string resource(const std::string& file, const std::string& type, const std::string& name) {
    return runProgram({kWrestool, "-x", "--raw", "--type=" + type, "--name=" + name, file}).output;
  }
};

TEST_F(InstallerIdentity, ResourcesReadBackByWrestool) {
  struct Case {
    const char* what;
    std::string module;
    bool squeezed;
  } cases[] = {
      {"win32 squeezed", shippedModule(), true},
      {"win32 unsqueezed", binaryPath("../win32/kivsfx-unsqueezed.exe"), false},
      {"win64 squeezed", binaryPath("../win64/kivsfx.exe"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty path means that module was not built, and the case is passed over instead of
    // failing.
    if (c.module.empty()) continue;
    std::string setup = tmp.file("setup.exe");
    std::vector<std::string> switches = {"-icon" + tmp.file("app.ico"), "-version", kVersion, "-admin"};
    ProcessResult r = pack(c.module, switches, setup);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    std::string list = runProgram({kWrestool, "-l", setup}).output;
    EXPECT_NE(list.find("--type=16 --name=1 --language=1033"), std::string::npos) << list;
    size_t icons = 0;
    // The trailing space counts type 3 (icon images) only, not any type number that merely begins
    // with 3.
    for (size_t at = 0; (at = list.find("--type=3 ", at)) != std::string::npos; at++) icons++;
    // Exactly two images means the module's own icon image was replaced, not kept beside the new
    // ones.
    EXPECT_EQ(icons, 2u) << "the module's own image is gone\n" << list;

    // The group lists both images with their sizes, and each is stored as given.
    std::string group = resource(setup, "14", "100");
    // A group resource is a 6-byte header plus one 14-byte entry per image: 6 + 28 = 34 bytes for
    // the two images.
    ASSERT_EQ(group.size(), 6u + 2 * 14) << list;
    EXPECT_EQ(group.substr(0, 6), le16(0) + le16(1) + le16(2));
    for (size_t i = 0; i < 2; i++) {
      size_t e = 6 + i * 14;
      EXPECT_EQ(uint8_t(group[e]), i ? 32 : 16);
      EXPECT_EQ(read32(group, e + 8), images[i].size());
      // The last two bytes of an entry give the icon resource's number, which is used to fetch
      // that image and compare it with what was packed.
      unsigned id = uint8_t(group[e + 12]) | uint8_t(group[e + 13]) << 8;
      EXPECT_TRUE(resource(setup, "3", std::to_string(id)) == images[i]) << "image " << i;
    }

    std::string version = resource(setup, "16", "1");
    // Every offset read below, up to 59, lies inside the string once this holds.
    ASSERT_GT(version.size(), 92u);
    // After a 6-byte header the key takes 15 UTF-16 characters plus a terminator, bytes 6 to 37;
    // padding to a four-byte boundary puts the fixed part at 40.
    EXPECT_EQ(version.substr(6, 32), utf16("VS_VERSION_INFO") + le16(0));
    EXPECT_EQ(read32(version, 40), 0xFEEF04BDu);
    EXPECT_EQ(read32(version, 48), 0x00010002u);  // FileVersion 1.2.3.4
    EXPECT_EQ(read32(version, 52), 0x00030004u);
    EXPECT_EQ(read32(version, 56), 0x00050006u);  // ProductVersion 5.6.7.8
    for (const char* text : {"StringFileInfo", "040904B0", "ProductName", "Demo Tool", "LegalCopyright",
                             "(c) 2024 Example", "Translation"})
      EXPECT_NE(version.find(utf16(text)), std::string::npos) << text;

    // -admin still reaches the manifest and the rights record; the other resources are as the
    // module has them.
    EXPECT_NE(resource(setup, "24", "1").find("requireAdministrator"), std::string::npos);
    // The -admin switch is also recorded in this RCDATA resource alongside the manifest.
    EXPECT_EQ(resource(setup, "10", "RIGHTS"), "KivRights:A");
    // Resources the switches do not touch must come out byte for byte as they are in the module.
    for (const auto& kept : {std::make_pair("5", "STARTDLG"), std::make_pair("2", "101")})
      EXPECT_TRUE(resource(setup, kept.first, kept.second) == resource(c.module, kept.first, kept.second)) << kept.second;

    // The squeezed modules keep their resources last, where they can grow without moving
    // anything else.
    if (c.squeezed && access(kObjdump, X_OK) == 0)
      for (const std::string& file : {c.module, setup}) {
        std::string sections = runProgram({kObjdump, "-h", file}).output;
        // In objdump's header list the last " ." begins the name of the last section.
        size_t last = sections.rfind(" .");
        ASSERT_NE(last, std::string::npos) << sections;
        // Six characters, trailing space included, match ".rsrc" exactly and not a longer name
        // that begins with it.
        EXPECT_EQ(sections.substr(last + 1, 6), ".rsrc ") << file << "\n" << sections;
      }
  }
}

// The shipped module with its new icon and version extracts under Wine, also signed after packing.
TEST_F(InstallerIdentity, RunsUnderWineAndSigns) {
  if (access(kWine, X_OK) != 0 || access(kSign, X_OK) != 0 || access(kOpenssl, X_OK) != 0)
    GTEST_SKIP() << "needs Wine, openssl and osslsigncode";
  writeWholeFile(tmp.file("script.txt"), "Path=.\\App\n");
  std::string setup = tmp.file("setup.exe"), signedSetup = tmp.file("signed.exe");
  ProcessResult r = pack(shippedModule(), {"-icon" + tmp.file("app.ico"), "-version", kVersion,
                                           "-z" + tmp.file("script.txt")}, setup);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // A one-day self-signed certificate with an unencrypted key; the same certificate then serves as
  // the trusted root for the verification.
  r = runProgram({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                  "/CN=Kiv test signer", "-keyout", tmp.file("key.pem"), "-out", tmp.file("cert.pem")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = runProgram({kSign, "sign", "-certs", tmp.file("cert.pem"), "-key", tmp.file("key.pem"), "-n", "Kiv test", "-in",
                  setup, "-out", signedSetup});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = runProgram({kSign, "verify", "-CAfile", tmp.file("cert.pem"), "-in", signedSetup});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Signature verification: ok"), std::string::npos) << r.output;

  fs::create_directories(tmp.file("run"));
  RunOptions o;
  o.workingDir = tmp.file("run");
  o.environment = {{"WINEPREFIX", tmp.file("wineprefix")}, {"WINEDEBUG", "-all"},
                   {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", ""}};
  r = runProgram({kWine, signedSetup, "/s"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  Tree expected = readTree(payload), actual = readTree(tmp.file("run/App"));
  // Modification times are set to zero on both sides, so only the remaining recorded fields of
  // each file are compared.
  for (auto& e : expected) e.second.mtimeNs = 0;
  for (auto& e : actual) e.second.mtimeNs = 0;
  EXPECT_EQ(expected, actual) << describeDifferences(expected, actual);
  // Keeping only the first variable, WINEPREFIX, lets wineserver -k stop the server of this test's
  // own prefix.
  o.environment.resize(1);
  runProgram({kWineServer, "-k"}, o);
}

TEST_F(InstallerIdentity, BadInputIsRefused) {
  writeWholeFile(tmp.file("text.ico"), "not an icon\n");
  // Each 256-pixel image is 40 + 262144 + 8192 = 270376 bytes; four of them exceed 1 MB, as the
  // assertion below checks.
  std::string big = iconFile({{0, bitmapImage(256, 3)}, {0, bitmapImage(256, 4)}, {0, bitmapImage(256, 5)},
                             {0, bitmapImage(256, 6)}});
  ASSERT_GT(big.size(), 1u << 20);
  writeWholeFile(tmp.file("big.ico"), big);
  std::string cut = readWholeFile(tmp.file("app.ico"));
  // Dropping the last byte leaves the last image's recorded size reaching past the end of the
  // file.
  writeWholeFile(tmp.file("cut.ico"), cut.substr(0, cut.size() - 1));
  // An image holding the archive marker: the installer would take it for its archive.
  std::string marked = images[0];
  // Offset 100 is inside the pixel data, past the 40-byte header, so the file still parses as an
  // icon.
  marked.replace(100, 7, std::string("Kiv!\x1A\x07\x00", 7));
  writeWholeFile(tmp.file("marked.ico"), iconFile({{16, marked}}));
  std::string linuxModule = binaryPath("kivsfx");

  struct Case {
    const char* what;
    std::vector<std::string> switches;
    int exitCode;
    const char* message;
  } cases[] = {
      {"not an icon", {"-icon" + tmp.file("text.ico")}, 2, "not an icon file"},
      {"icon over 1 MB", {"-icon" + tmp.file("big.ico")}, 2, "larger than 1 MB"},
      {"icon cut short", {"-icon" + tmp.file("cut.ico")}, 2, "lies outside the file"},
      {"no icon file", {"-icon" + tmp.file("none.ico")}, 2, "none.ico"},
      {"icon holding the archive marker", {"-icon" + tmp.file("marked.ico")}, 2, "start of its archive"},
      {"unknown version key", {"-version", "FileVersion=1.2.3.4;Vendor=X"}, 7, "unknown key \"Vendor\""},
      {"three-part FileVersion", {"-version", "FileVersion=1.2.3"}, 7, "not four numbers"},
      {"FileVersion over 65535", {"-version", "FileVersion=1.2.3.70000"}, 7, "not four numbers"},
      {"no FileVersion", {"-version", "ProductName=X"}, 7, "needs FileVersion"},
      {"Linux module", {"-sfx" + linuxModule, "-icon" + tmp.file("app.ico")}, 2, "need a Windows module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string setup = tmp.file("setup.exe");
    ProcessResult r = pack(shippedModule(), c.switches, setup);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // No case may leave an installer behind: a refusal comes before anything is written.
    EXPECT_FALSE(fs::exists(setup));
  }
  // -icon without -sfx is refused, and no plain archive is written either.
  ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-icon" + tmp.file("app.ico"), tmp.file("data.kiv"),
                                payload + "/."});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("need -sfx"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(tmp.file("data.kiv")));
}

}  // namespace
#endif
