// The Windows module's dialogs under Wine on a virtual display: a person's clicks and keys are
// sent with xdotool.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"
#include "virtual_desktop.h"

namespace fs = std::filesystem;

namespace {
class Dialogs : public WineDialogTest {
 protected:
  std::string build(const std::string& script, const std::vector<std::string>& extra = {}) {
    writeWholeFile(tmp.file("script.txt"), script);
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-m3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-sfx" + shippedModule());
    argv.push_back("-z" + tmp.file("script.txt"));
    argv.push_back(tmp.file("setup.exe"));
    argv.push_back(tmp.file("payload") + "/.");
    ProcessResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file("setup.exe");
  }

  RunOptions env() const { return desktop.env(); }

  // Waits for a window with this title and sends it keys (xdotool key names or text). When the
  // window never comes, the Wine processes are ended so that the test fails instead of waiting.
  bool sendToWindow(const std::string& title, const std::string& text, const std::string& key) {
    RunOptions o = env();
    for (int i = 0; i < 600; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--name", title}, o);
      if (found.exitCode == 0 && !found.output.empty()) {
        std::string id = found.output.substr(0, found.output.find('\n'));
        usleep(1000000);  // a dialog just mapped may still be setting up its controls
        runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", id}, o);
        if (!text.empty()) runProgram({"/usr/bin/xdotool", "type", "--window", id, text}, o);
        runProgram({"/usr/bin/xdotool", "key", "--window", id, key}, o);
        return true;
      }
      usleep(100000);
    }
    runProgram({kWineServer, "-k"}, o);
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

  // The id of the first visible window with this title; empty when none comes (the Wine processes
  // are then ended so that the installer does not wait for a person).
  std::string waitForWindow(const std::string& title) {
    RunOptions o = env();
    for (int i = 0; i < 600; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title}, o);
      if (found.exitCode == 0 && !found.output.empty()) return found.output.substr(0, found.output.find('\n'));
      usleep(100000);
    }
    runProgram({kWineServer, "-k"}, o);
    return "";
  }

  // Waits (a bounded number of looks) until no visible window has this title.
  void waitUntilClosed(const std::string& title) {
    for (int i = 0; i < 600; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title}, env());
      if (found.exitCode != 0 || found.output.empty()) return;
      usleep(100000);
    }
  }

  // A photograph of the window, as a person sees it.
  std::string photograph(const std::string& window, const std::string& name) {
    std::string file = tmp.file(name + ".png");
    runProgram({"/usr/bin/import", "-window", window, file}, env());
    return file;
  }

  // The words on a photograph, read back by OCR. Dialog fonts are small: the photograph is
  // enlarged, and read as a block, as scattered words and in black and white, since each pass
  // misses words the others find.
  std::string readText(const std::string& png) {
    std::string grey = png + ".grey.png", sharp = png + ".bw.png";
    runProgram({"/usr/bin/convert", png, "-colorspace", "Gray", "-resize", "300%", grey});
    runProgram({"/usr/bin/convert", png, "-colorspace", "Gray", "-resize", "400%", "-threshold", "60%", sharp});
    return runProgram({"/usr/bin/tesseract", grey, "stdout", "--psm", "6"}).output + "\n" +
           runProgram({"/usr/bin/tesseract", grey, "stdout", "--psm", "11"}).output + "\n" +
           runProgram({"/usr/bin/tesseract", sharp, "stdout", "--psm", "6"}).output;
  }

  // Photographs the window until every word is on it (the dialog may still be painting); returns
  // the last text read.
  std::string waitForWords(const std::string& window, const std::string& name, const std::vector<std::string>& words) {
    std::string text;
    for (int i = 0; i < 8; i++) {
      text = readText(photograph(window, name));
      bool all = true;
      for (const std::string& w : words) all = all && text.find(w) != std::string::npos;
      if (all) break;
      usleep(250000);
    }
    return text;
  }

  // One figure of a part of a photograph given in per cent of its size, computed by ImageMagick.
  double measure(const std::string& png, int left, int top, int width, int height, const std::string& fx) {
    ProcessResult size = runProgram({"/usr/bin/convert", png, "-format", "%w %h", "info:"});
    int fullW = 0, fullH = 0;
    sscanf(size.output.c_str(), "%d %d", &fullW, &fullH);
    std::string geometry = std::to_string(fullW * width / 100) + "x" + std::to_string(fullH * height / 100) + "+" +
                           std::to_string(fullW * left / 100) + "+" + std::to_string(fullH * top / 100);
    std::vector<std::string> argv = {"/usr/bin/convert", png, "-crop", geometry, "+repage"};
    if (fx != "standard_deviation") argv.insert(argv.end(), {"-fx", fx});
    argv.insert(argv.end(), {"-format", fx == "standard_deviation" ? "%[fx:standard_deviation]" : "%[fx:mean]", "info:"});
    return atof(runProgram(argv).output.c_str());
  }
  // Standard deviation (0 to 1): near 0 for an empty grey panel.
  double variation(const std::string& png, int left, int top, int width, int height) {
    return measure(png, left, top, width, height, "standard_deviation");
  }
  // The share of strongly blue pixels: the highlight behind selected text.
  double highlighted(const std::string& png, int left, int top, int width, int height) {
    return measure(png, left, top, width, height, "b - r > 0.3 ? 1 : 0");
  }

  // An installer to App whose data.txt already exists there with `oldContent`.
  std::string buildOverExistingFile(const std::string& oldContent) {
    std::string installer = build("Title=Kiv Dialog Test\nPath=.\\App\n");
    fs::create_directories(tmp.file("run/App"));
    writeWholeFile(tmp.file("run/App/data.txt"), oldContent);
    return installer;
  }

  // Presses Install in the start dialog of such an installer and waits for the replace prompt.
  void installUntilReplacePrompt(std::string& start, std::string& replace) {
    start = waitForWindow("Kiv Dialog Test");
    ASSERT_FALSE(start.empty());
    key(start, "Return");
    replace = waitForWindow("Confirm file replace");
    ASSERT_FALSE(replace.empty());
  }

  void key(const std::string& window, const std::string& keys) {
    RunOptions o = env();
    runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", window}, o);
    runProgram({"/usr/bin/xdotool", "key", "--window", window, keys}, o);
  }
  void type(const std::string& window, const std::string& text) {
    runProgram({"/usr/bin/xdotool", "type", "--window", window, text}, env());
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

// The picture takes the left fifth of the start and license dialogs: it must not be a flat panel.
TEST_F(Dialogs, LicenseAndStartDialogShowTextAndPicture) {
  std::string installer =
      build("Title=Kiv Dialog Test\nPath=.\\App\nText=Welcome to the sample program\nLicense=Sample terms\n{\n"
            "You may use the sample program freely.\n}\n");
  ProcessResult r = runInstaller(installer, [&] {
    std::string license = waitForWindow("Sample terms");
    ASSERT_FALSE(license.empty());
    std::string text = waitForWords(license, "license", {"freely", "Accept", "Decline"});
    EXPECT_NE(text.find("freely"), std::string::npos) << text;
    EXPECT_NE(text.find("Accept"), std::string::npos) << text;
    std::string shot = tmp.file("license.png");
    EXPECT_GT(variation(shot, 3, 8, 14, 70), 0.05) << "no picture in " << shot;
    // Nothing selected: no highlight behind the text.
    EXPECT_LT(highlighted(shot, 24, 4, 72, 80), 0.002) << shot;
    key(license, "Return");

    std::string start = waitForWindow("Kiv Dialog Test");
    ASSERT_FALSE(start.empty());
    text = waitForWords(start, "start", {"sample program", "Install", "Destination"});
    EXPECT_NE(text.find("sample program"), std::string::npos) << text;
    EXPECT_NE(text.find("Install"), std::string::npos) << text;
    EXPECT_GT(variation(tmp.file("start.png"), 3, 8, 14, 70), 0.05) << "no picture";
    key(start, "Return");
  });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "new data\n");
}

// An existing file: the replace prompt shows both files with icon, size and date; Rename then
// asks for a new name.
TEST_F(Dialogs, ReplacePromptShowsBothFilesAndRenameKeepsTheOld) {
  std::string installer = buildOverExistingFile("an older and longer text\n");
  ProcessResult r = runInstaller(installer, [&] {
    std::string start, replace;
    ASSERT_NO_FATAL_FAILURE(installUntilReplacePrompt(start, replace));
    // Both files' lines: on a busy machine the prompt may be photographed while still painting.
    std::string text = waitForWords(replace, "replace", {"data.txt", "25 bytes", "9 bytes", "modified"});
    EXPECT_NE(text.find("data.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("25 bytes"), std::string::npos) << text;  // the existing file
    EXPECT_NE(text.find("9 bytes"), std::string::npos) << text;   // the one in the archive
    size_t first = text.find("modified on");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("modified on", first + 1), std::string::npos) << text;
    // Both icons: the left edge beside the sizes is not plain dialog colour.
    std::string shot = tmp.file("replace.png");
    EXPECT_GT(variation(shot, 4, 30, 12, 14), 0.05) << "no icon of the existing file in " << shot;
    EXPECT_GT(variation(shot, 4, 58, 12, 14), 0.05) << "no icon of the new file in " << shot;
    key(replace, "alt+r");

    std::string rename = waitForWindow("Rename");
    ASSERT_FALSE(rename.empty());
    text = waitForWords(rename, "rename", {"Rename file", "data.txt"});
    EXPECT_NE(text.find("data.txt"), std::string::npos) << text;
    key(rename, "End");
    key(rename, "shift+Home");
    type(rename, "renamed.txt");
    key(rename, "Return");
  });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "an older and longer text\n");
  EXPECT_EQ(readWholeFile(tmp.file("run/App/renamed.txt")), "new data\n");
}

// Cancel in the replace prompt stops the run: the start dialog comes back with a working Close.
TEST_F(Dialogs, CloseWorksOnTheEndOfRunScreenAfterAFatalStop) {
  std::string installer = buildOverExistingFile("old\n");
  ProcessResult r = runInstaller(installer, [&] {
    std::string start, replace;
    ASSERT_NO_FATAL_FAILURE(installUntilReplacePrompt(start, replace));
    key(replace, "Escape");
    std::string text = waitForWords(start, "end", {"Close"});
    EXPECT_NE(text.find("Close"), std::string::npos) << text;
    EXPECT_LT(highlighted(tmp.file("end.png"), 23, 5, 70, 55), 0.002) << "selected information text";
    key(start, "Return");  // a disabled default button would ignore this
  });
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "old\n");
}

// The prompt names the encrypted file and hides what is typed.
TEST_F(Dialogs, PasswordTypedIntoThePrompt) {
  std::string installer = build("Path=.\\App\nSilent=1\n", {"-psecret"});
  ProcessResult r = runInstaller(installer, [&] {
    std::string prompt = waitForWindow("Enter password");
    ASSERT_FALSE(prompt.empty());
    std::string text = waitForWords(prompt, "password", {"encrypted", "data.txt"});
    EXPECT_NE(text.find("Enter password for the encrypted file"), std::string::npos) << text;
    EXPECT_NE(text.find("data.txt"), std::string::npos) << text;
    type(prompt, "secret");
    text = readText(photograph(prompt, "password-typed"));
    EXPECT_EQ(text.find("secret"), std::string::npos) << "password shown: " << text;
    key(prompt, "Return");
  });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "new data\n");
}

// A missing volume: the prompt names it and Browse opens the file-open dialog on it.
TEST_F(Dialogs, NextVolumePromptBrowsesForTheMissingVolume) {
  std::string big;
  for (int i = 0; big.size() < 600000; i++) big += std::to_string(i * 2654435761u) + "\n";
  writeWholeFile(tmp.file("payload/big.txt"), big);
  writeWholeFile(tmp.file("script.txt"), "Title=Kiv Dialog Test\nPath=.\\App\nSilent=2\n");
  ProcessResult pack = runProgram({binaryPath("kivpack"), "a", "-y", "-m0", "-v200k",
                                   "-sfx" + shippedModule(), "-z" + tmp.file("script.txt"),
                                   tmp.file("setup.exe"), tmp.file("payload") + "/."});
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  std::string missing;
  for (const auto& e : fs::directory_iterator(tmp.path()))
    if (e.path().extension() == ".kiv" && (missing.empty() || e.path().filename().string() > missing))
      missing = e.path().filename().string();
  ASSERT_FALSE(missing.empty()) << pack.output;
  fs::remove(tmp.file(missing));
  std::string first;
  for (const auto& e : fs::directory_iterator(tmp.path()))
    if (e.path().extension() == ".exe" && e.path().filename() != "setup.exe") first = e.path().string();
  ASSERT_FALSE(first.empty());

  // OCR reads the dots of a long name unreliably; the volume's number identifies it.
  std::string part = missing.substr(missing.find("part"), 5);

  ProcessResult r = runInstaller(first, [&] {
    std::string prompt = waitForWindow("Next volume is required");
    ASSERT_FALSE(prompt.empty());
    std::string text = waitForWords(prompt, "volume", {part, "Browse"});
    EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_NE(text.find("Browse"), std::string::npos) << text;
    key(prompt, "alt+b");
    std::string open = waitForWindow("^Next volume$");
    ASSERT_FALSE(open.empty()) << "no file-open dialog";
    text = waitForWords(open, "open", {"Files of type", part});
    EXPECT_NE(text.find("Files of type"), std::string::npos) << text;
    EXPECT_NE(text.find(part), std::string::npos) << "the filter names the volume: " << text;
    key(open, "Escape");
    waitUntilClosed("^Next volume$");
    key(prompt, "Escape");
    // A silent run shows the summary box before the start dialog.
    std::string summary = waitForWindow("^Error$");
    ASSERT_FALSE(summary.empty());
    key(summary, "Return");
    std::string start = waitForWindow("Kiv Dialog Test");
    ASSERT_FALSE(start.empty());
    text = waitForWords(start, "volume-absent", {"Close", "volume is absent"});
    EXPECT_NE(text.find("volume is absent"), std::string::npos) << text;
    EXPECT_LT(highlighted(tmp.file("volume-absent.png"), 23, 5, 70, 55), 0.002) << "selected information text";
    key(start, "Return");
  });
  EXPECT_NE(r.exitCode, 0) << r.output;
}
}  // namespace
#endif
