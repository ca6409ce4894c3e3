// Installers with the German and the Arabic translation: the Windows dialogs under Wine on a
// virtual display (screenshots read back by tesseract, the layout side measured), and the console
// module's messages and prompts.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"
#include "virtual_desktop.h"

namespace fs = std::filesystem;

namespace {
std::string translationFile(const char* name) { return std::string(KIV_SOURCE_DIR) + "/translations/" + name; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The console module with the German translation: messages, the destination question and the
// replace prompt with its answer letters all come out in German.
TEST(TranslatedConsole, MessagesAndPromptsInGerman) {
  if (binaryPath("kivsfx").empty() || fs::file_size(binaryPath("kivsfx")) > 0x7FFF0) GTEST_SKIP() << "no plain build";
  TempDir tmp;
  fs::create_directories(tmp.file("payload"));
  fs::create_directories(tmp.file("run"));
  writeWholeFile(tmp.file("payload/data.txt"), "new data\n");
  writeWholeFile(tmp.file("payload/more.txt"), "more\n");
  ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-m3", "-sfx" + binaryPath("kivsfx"),
                                "-lang" + translationFile("de.txt"), tmp.file("setup"), tmp.file("payload") + "/."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  writeWholeFile(tmp.file("run/data.txt"), "old\n");
  writeWholeFile(tmp.file("run/more.txt"), "old\n");

  RunOptions o;
  o.workingDir = tmp.file("run");
  o.input = "\nj\nn\n";  // install here; replace data.txt (Ja), keep more.txt (Nein)
  r = runProgram({tmp.file("setup")}, o);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* german : {"Zielordner: ", "[Enter] Installieren, [c] Abbrechen", "Entpacke data.txt",
                             "Die folgende Datei ist bereits vorhanden: data.txt",
                             "M\xC3\xB6" "chten Sie die vorhandene Datei durch diese ersetzen? (9 Bytes, ge\xC3\xA4ndert am",
                             "[J]a, Ja, [a]lle, [U]mbenennen, [N]ein, Nein, a[l]le, A[b]brechen: "})
    EXPECT_TRUE(contains(r.output, german)) << german << "\n" << r.output;
  EXPECT_FALSE(contains(r.output, "Extracting")) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/data.txt")), "new data\n");
  EXPECT_EQ(readWholeFile(tmp.file("run/more.txt")), "old\n");

  // The password prompt of an encrypted installer.
  r = runProgram({binaryPath("kivpack"), "a", "-y", "-psecret", "-sfx" + binaryPath("kivsfx"),
                  "-lang" + translationFile("de.txt"), tmp.file("secret"), tmp.file("payload") + "/."});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  fs::remove_all(tmp.file("run"));
  fs::create_directories(tmp.file("run"));
  o.input = "\nsecret\n";
  r = runProgram({tmp.file("secret")}, o);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "Passwort f\xC3\xBCr die verschl\xC3\xBCsselte Datei eingeben: data.txt\nPasswort eingeben: "))
      << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/data.txt")), "new data\n");
}

// The Windows module's start dialog under Wine on a display of its own.
class TranslatedDialogs : public testing::Test {
 protected:
  TempDir tmp;
  VirtualDesktop desktop{tmp.file("run")};

  void SetUp() override {
    std::string missing = VirtualDesktop::missingPart();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(desktop.start()) << "Xvfb did not start";
    fs::create_directories(tmp.file("payload"));
    fs::create_directories(tmp.file("run"));
    writeWholeFile(tmp.file("payload/data.txt"), "new data\n");
  }

  // A prefix of its own for the locale, whose ANSI code page the translation is stored in.
  void startWine(const std::string& unixLocale) { desktop.startWine(tmp.file("wineprefix"), unixLocale); }

  RunOptions env() const { return desktop.env(); }

  std::string build(const char* translation) {
    std::vector<std::string> argv = {binaryPath("kivpack"), "a", "-y", "-sfx" + shippedModule(),
                                     "-lang" + translationFile(translation), tmp.file("setup.exe"),
                                     tmp.file("payload") + "/."};
    ProcessResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file("setup.exe");
  }

  // The first window whose title holds `title`; empty when none comes.
  std::string waitForWindow(const std::string& title) {
    for (int i = 0; i < 600; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--name", title}, env());
      if (found.exitCode == 0 && !found.output.empty()) {
        usleep(2000000);  // a dialog just mapped may still be drawing its controls
        return found.output.substr(0, found.output.find('\n'));
      }
      usleep(100000);
    }
    return std::string();
  }

  struct Shot {
    std::string file;
    int width = 0, height = 0;
  };

  // The window's picture from the screen; kept in $KIV_SCREENSHOTS when that is set.
  Shot screenshot(const std::string& window, const std::string& name) {
    Shot shot;
    std::istringstream geometry(runProgram({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window}, env()).output);
    int x = 0, y = 0;
    for (std::string line; std::getline(geometry, line);) {
      if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
      if (line.rfind("WIDTH=", 0) == 0) shot.width = std::stoi(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) shot.height = std::stoi(line.substr(7));
    }
    shot.file = tmp.file(name + ".png");
    std::string crop = std::to_string(shot.width) + "x" + std::to_string(shot.height) + "+" + std::to_string(x) + "+" +
                       std::to_string(y);
    runProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage", shot.file}, env());
    if (const char* keep = std::getenv("KIV_SCREENSHOTS"))
      fs::copy_file(shot.file, std::string(keep) + "/" + name + ".png", fs::copy_options::overwrite_existing);
    return shot;
  }

  struct Word {
    std::string text;
    double left, right;  // fractions of the window width
  };

  // The words tesseract reads in the window's picture from `top` (a fraction of its height) down.
  std::vector<Word> readWords(const Shot& shot, const char* language, double top) {
    int y = int(shot.height * top);
    std::string large = shot.file + ".part.png";
    runProgram({"/usr/bin/convert", shot.file, "-crop", std::to_string(shot.width) + "x" + std::to_string(shot.height - y) +
                "+0+" + std::to_string(y), "+repage", "-resize", "300%", "-colorspace", "gray", large});
    std::istringstream tsv(runProgram({"/usr/bin/tesseract", large, "stdout", "-l", language, "--psm", "6", "tsv"}).output);
    std::vector<Word> words;
    for (std::string line; std::getline(tsv, line);) {
      std::vector<std::string> fields;
      std::istringstream columns(line);
      for (std::string f; std::getline(columns, f, '\t');) fields.push_back(f);
      if (fields.size() < 12 || fields[0] != "5" || fields[11].empty()) continue;
      double left = std::stod(fields[6]) / 3 / shot.width, width = std::stod(fields[8]) / 3 / shot.width;
      words.push_back({fields[11], left, left + width});
    }
    return words;
  }

  static const Word* findWord(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
      if (contains(w.text, text)) return &w;
    return nullptr;
  }

  static std::string allWords(const std::vector<Word>& words) {
    std::string all;
    for (const Word& w : words) all += w.text + " ";
    return all;
  }

  // The runs of pixels unlike the dialog's face along a row (at `y`, a fraction of the window's
  // height) that are wider than 5 % of the window, as fractions of its width: controls.
  std::vector<std::pair<double, double>> controlsAlong(const Shot& shot, double y) {
    auto row = [&](int at) {
      return runProgram({"/usr/bin/convert", shot.file, "-crop", std::to_string(shot.width) + "x1+0+" + std::to_string(at),
                         "+repage", "-depth", "8", "rgb:-"})
          .output;
    };
    // The face: below the text area, halfway across, where neither layout has a control.
    std::string face = row(shot.height * 95 / 100).substr(size_t(shot.width / 2) * 3, 3);
    std::string pixels = row(int(shot.height * y));
    std::vector<std::pair<double, double>> runs;
    for (int x = 0, start = -1; x <= shot.width; x++) {
      bool other = x < shot.width && size_t(x) * 3 + 3 <= pixels.size() && pixels.compare(size_t(x) * 3, 3, face) != 0;
      if (other && start < 0) start = x;
      if (!other && start >= 0) {
        if (x - start > shot.width / 20) runs.push_back({double(start) / shot.width, double(x) / shot.width});
        start = -1;
      }
    }
    return runs;
  }

  static std::string describe(const std::vector<std::pair<double, double>>& runs) {
    std::string d;
    for (const auto& r : runs) d += std::to_string(r.first) + ".." + std::to_string(r.second) + " ";
    return d;
  }

  ProcessResult runInstaller(const std::string& installer, const std::function<void()>& drive) {
    ProcessResult result;
    std::thread runner([&] { result = runProgram({kWine, installer}, env()); });
    drive();
    runner.join();
    return result;
  }
};

// The rows measured: one through the text area (30 % down), one through Install and Cancel (the
// buttons' middle is 95 % down in the start dialog's template).
constexpr double kTextAreaRow = 0.30;
constexpr double kButtonRow = (207.0 + 7) / 224;

TEST_F(TranslatedDialogs, GermanStartDialog) {
  startWine("de_DE.UTF-8");
  std::string installer = build("de.txt");
  std::vector<Word> words, buttons;
  std::vector<std::pair<double, double>> textArea, buttonRuns;
  ProcessResult r = runInstaller(installer, [&] {
    std::string window = waitForWindow("Selbstentpackendes Archiv");
    ASSERT_FALSE(window.empty()) << "no German start dialog";
    Shot shot = screenshot(window, "start-de");
    words = readWords(shot, "deu", 0);
    buttons = readWords(shot, "deu", 0.88);
    textArea = controlsAlong(shot, kTextAreaRow);
    buttonRuns = controlsAlong(shot, kButtonRow);
    runProgram({"/usr/bin/xdotool", "key", "--window", window, "Return"}, env());
  });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/data.txt")), "new data\n");
  for (const char* word : {"Zielordner", "Durchsuchen", "Installationsfortschritt", "Entpacken"})
    EXPECT_TRUE(findWord(words, word)) << word << " not read in: " << allWords(words);
  // Left to right: Install and then Cancel at the bottom right, the text area right of the
  // picture's place.
  const Word* install = findWord(buttons, "Installieren");
  const Word* cancel = findWord(buttons, "Abbrechen");
  ASSERT_TRUE(install && cancel) << allWords(buttons);
  EXPECT_GT(install->left, 0.5);
  EXPECT_GT(cancel->left, install->right);
  ASSERT_EQ(buttonRuns.size(), 2u) << describe(buttonRuns);
  EXPECT_GT(buttonRuns[0].first, 0.5) << describe(buttonRuns);
  // Along that row: the picture, then the text area.
  ASSERT_EQ(textArea.size(), 2u) << describe(textArea);
  EXPECT_LT(textArea[0].second, 0.25) << describe(textArea);
  EXPECT_GT(textArea[1].first, 0.15) << describe(textArea);
  EXPECT_GT(textArea[1].second, 0.9) << describe(textArea);
}

TEST_F(TranslatedDialogs, ArabicStartDialogLaidOutRightToLeft) {
  if (access("/usr/share/tesseract-ocr/5/tessdata/ara.traineddata", R_OK) != 0) GTEST_SKIP() << "needs tesseract-ocr-ara";
  startWine("ar_EG.UTF-8");
  std::string installer = build("ar.txt");
  std::vector<Word> words;
  std::vector<std::pair<double, double>> textArea, buttonRuns;
  ProcessResult r = runInstaller(installer, [&] {
    std::string window = waitForWindow("Ombrix");
    ASSERT_FALSE(window.empty()) << "no start dialog";
    Shot shot = screenshot(window, "start-ar");
    words = readWords(shot, "ara", 0);
    textArea = controlsAlong(shot, kTextAreaRow);
    buttonRuns = controlsAlong(shot, kButtonRow);
    runProgram({"/usr/bin/xdotool", "key", "--window", window, "Return"}, env());
  });
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/data.txt")), "new data\n");
  // "the destination" (folder label and text) and "the installation" (progress label).
  // Arabic OCR of these small texts misses a word now and then: one of the two must be read.
  EXPECT_TRUE(findWord(words, "\xD8\xA7\xD9\x84\xD9\x88\xD8\xAC\xD9\x87\xD8\xA9") ||
              findWord(words, "\xD8\xA7\xD9\x84\xD8\xAA\xD8\xAB\xD8\xA8\xD9\x8A\xD8\xAA"))
      << "neither Arabic word read in: " << allWords(words);
  EXPECT_FALSE(findWord(words, "Install")) << allWords(words);
  // Mirrored: Cancel and then Install at the bottom left, the text area from the left edge with the
  // picture's place on the right.
  ASSERT_EQ(buttonRuns.size(), 2u) << describe(buttonRuns);
  EXPECT_LT(buttonRuns[1].second, 0.5) << describe(buttonRuns);
  // Along that row: the text area, then the picture.
  ASSERT_EQ(textArea.size(), 2u) << describe(textArea);
  EXPECT_LT(textArea[0].first, 0.1) << describe(textArea);
  EXPECT_LT(textArea[0].second, 0.85) << describe(textArea);
  EXPECT_GT(textArea[1].first, 0.75) << describe(textArea);
}
}  // namespace
#endif
