// Installers signed after packing (the certificate table appended after the archive) run under
// Wine as before, and the packer warns about a module that is already signed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

#include "e2e_support.h"
#include "module_image.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
const char kSign[] = "/usr/bin/osslsigncode";
const char kOpenssl[] = "/usr/bin/openssl";

class SignedInstaller : public testing::Test {
 protected:
  // Declared before payload because payload's initializer calls tmp.file, and members are
  // initialized in declaration order.
  TempDir tmp;
  std::string payload = tmp.file("payload");
  std::string module;

  void SetUp() override {
    // An empty path means there is no win32 build, so the test skips rather than fails.
    module = shippedModule();
    if (module.empty() || access(kWine, X_OK) != 0 || access(kSign, X_OK) != 0 || access(kOpenssl, X_OK) != 0)
      GTEST_SKIP() << "needs the win32 build, Wine, openssl and osslsigncode";
    fs::create_directories(payload + "/docs");
    fs::create_directories(tmp.file("run"));
    writeWholeFile(payload + "/data.txt", "new data\n");
    std::string big;
    // Each line's number varies (i = 2 gives 15838 % 10007 = 5831), and the file is about 1 MB, so
    // with -v200k it spans several volumes.
    for (int i = 0; i < 40000; i++) big += "line " + std::to_string(i * 7919 % 10007) + " of the payload\n";
    writeWholeFile(payload + "/docs/big.txt", big);
    // A throwaway self-signed certificate.
    ProcessResult r = runProgram({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                  "/CN=Kiv test signer", "-keyout", tmp.file("key.pem"), "-out", tmp.file("cert.pem")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // Signs `in` into `out` with the throwaway certificate and fails the test unless `out` has a
  // certificate table.
  void sign(const std::string& in, const std::string& out) {
    ProcessResult r = runProgram({kSign, "sign", "-certs", tmp.file("cert.pem"), "-key", tmp.file("key.pem"), "-n",
                                  "Kiv test", "-in", in, "-out", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ModuleImage image = inspectModuleImage(readWholeFile(out));
    ASSERT_NE(image.certificateOffset, 0u) << "not signed";
    // An offset at or past the unsigned file's size shows the signature was appended after the
    // archive, not inserted into it.
    ASSERT_GE(image.certificateOffset, fs::file_size(in)) << "the certificate table should follow the archive";
  }

  ProcessResult runWine(const std::string& installer) {
    RunOptions o;
    o.workingDir = tmp.file("run");
    // Each fixture gets its own Wine prefix and silenced debug output; the empty DLL overrides
    // disable mscoree and mshtml, and an empty DISPLAY gives the run no window.
    o.environment = {{"WINEPREFIX", tmp.file("wineprefix")}, {"WINEDEBUG", "-all"},
                     {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", ""}};
    return runProgram({kWine, installer, "/s"}, o);
  }
};

// One installer file, and the first volume of a set (the signature must not look like a block or
// a continuation): each extracts completely with exit code 0.
TEST_F(SignedInstaller, ExtractsEveryFileUnderWine) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* first;
  } cases[] = {
      {"single", {"-m3"}, "single.exe"},
      {"volumes", {"-m0", "-v200k"}, "volumes.part1.exe"},
  };
  // Each case packs, signs the first file, then runs that file under Wine and compares the
  // extracted tree with the payload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(tmp.file("script.txt"), "Path=.\\App\n");
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-sfx" + module, "-z" + tmp.file("script.txt")};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    argv.push_back(tmp.file(std::string(c.name) + ".exe"));
    argv.push_back(payload + "/.");
    ProcessResult r = runProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string unsignedFile = tmp.file(c.first);
    std::string signedFile = tmp.file(std::string("signed-") + c.first);
    sign(unsignedFile, signedFile);
    fs::rename(signedFile, unsignedFile);  // later volumes are found by the first one's name

    // Clears any earlier extraction so the comparison sees only this run's files.
    fs::remove_all(tmp.file("run/App"));
    r = runWine(unsignedFile);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Tree expected = readTree(payload), actual = readTree(tmp.file("run/App"));
    // Modification times are zeroed on both sides so that only names and contents are compared.
    for (auto& e : expected) e.second.mtimeNs = 0;
    for (auto& e : actual) e.second.mtimeNs = 0;
    EXPECT_EQ(expected, actual) << describeDifferences(expected, actual);
  }
}

TEST_F(SignedInstaller, PackerWarnsAboutASignedModule) {
  sign(module, tmp.file("signed-kivsfx.exe"));
  ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-sfx" + tmp.file("signed-kivsfx.exe"),
                                tmp.file("setup.exe"), payload + "/."});
  // Exit code 1 here goes with an installer that is still written, as the check below shows.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("is signed; the installer's signature will not be valid"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(tmp.file("setup.exe")));
}
}  // namespace
#endif
