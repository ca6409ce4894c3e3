// The texts of the start and license dialogs as a person sees them: the Windows module under Wine
// on a virtual display, photographed, and the picture read back by OCR. Wine here has no HTML
// renderer, so the texts are shown by the rich edit fallback.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "test_support.h"
#include "virtual_desktop.h"

namespace fs = std::filesystem;

namespace {
// One word read by OCR, with its box in the picture and the line it was read on.
struct Word {
  std::string text;
  int line;  // lines numbered in reading order
  int left, top, width, height;
};

// A picture as 8-bit RGB (binary PPM as ImageMagick writes it).
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
  bool load(const std::string& path) {
    std::istringstream in(readWholeFile(path));
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    pixels.assign(std::istreambuf_iterator<char>(in), {});
    return magic == "P6" && maxValue == 255 && pixels.size() >= size_t(width) * height * 3;
  }
  // Pixels drawn in a link's blue (much more blue than red and green) inside a box.
  int bluePixels(int left, int top, int w, int h) const {
    int count = 0;
    for (int y = top; y < top + h && y < height; y++)
      for (int x = left; x < left + w && x < width; x++) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&pixels[(size_t(y) * width + x) * 3]);
        if (p[2] > 150 && p[0] < 80 && p[1] < 80) count++;
      }
    return count;
  }
};

class TextViewerScreens : public WineDialogTest {
 protected:
  RunOptions env() const { return desktop.env(); }

  std::string build(const std::string& script) {
    writeWholeFile(tmp.file("script.txt"), script);
    ProcessResult r = runProgram({binaryPath("kivpack"), "a", "-y", "-m3", "-sfx" + shippedModule(),
                                  "-z" + tmp.file("script.txt"), tmp.file("setup.exe"), tmp.file("payload") + "/."});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return tmp.file("setup.exe");
  }

  // The window with this title once it is drawn, or "" (the Wine processes are then ended so that
  // the test fails instead of waiting).
  std::string waitForWindow(const std::string& title) {
    for (int i = 0; i < 1200; i++) {
      ProcessResult found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title}, env());
      if (found.exitCode == 0 && !found.output.empty()) {
        usleep(1500000);  // a dialog just mapped may still be drawing its controls
        return found.output.substr(0, found.output.find('\n'));
      }
      usleep(100000);
    }
    runProgram({kWineServer, "-k"}, env());
    return "";
  }

  // Photographs the screen, keeps the window's part three times enlarged (for OCR) in `picture`
  // and returns the words read from it. The picture is kept as <name>.png for a person to look at.
  std::vector<Word> photograph(const std::string& window, const std::string& name, Picture& picture) {
    std::string shot = tmp.file(name + ".png");
    EXPECT_EQ(runProgram({"/usr/bin/import", "-window", "root", shot}, env()).exitCode, 0);
    ProcessResult geometry = runProgram({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window}, env());
    std::map<std::string, int> g;
    std::istringstream lines(geometry.output);
    for (std::string line; std::getline(lines, line);)
      if (line.find('=') != std::string::npos && line.substr(0, line.find('=')) != "WINDOW")
        g[line.substr(0, line.find('='))] = std::stoi(line.substr(line.find('=') + 1));
    std::string crop = std::to_string(g["WIDTH"]) + "x" + std::to_string(g["HEIGHT"]) + "+" + std::to_string(g["X"]) +
                       "+" + std::to_string(g["Y"]);
    std::string enlarged = tmp.file(name + ".ppm");
    EXPECT_EQ(runProgram({"/usr/bin/convert", shot, "-crop", crop, "+repage", "-scale", "300%", enlarged}).exitCode, 0);
    EXPECT_TRUE(picture.load(enlarged));
    ProcessResult ocr = runProgram({"/usr/bin/tesseract", enlarged, "-", "tsv"});
    std::vector<Word> words;
    std::istringstream rows(ocr.output);
    std::string row;
    std::getline(rows, row);  // column names
    std::map<std::string, int> lineNumbers;
    while (std::getline(rows, row)) {
      std::vector<std::string> f;
      std::istringstream cells(row);
      for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
      if (f.size() < 12 || f[0] != "5" || f[11].find_first_not_of(' ') == std::string::npos) continue;
      std::string key = f[2] + "/" + f[3] + "/" + f[4];  // block, paragraph, line
      if (!lineNumbers.count(key)) lineNumbers[key] = int(lineNumbers.size());
      words.push_back({f[11], lineNumbers[key], std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]), std::stoi(f[9])});
    }
    return words;
  }

  static std::vector<std::string> lineTexts(const std::vector<Word>& words) {
    std::vector<std::string> lines;
    for (const Word& w : words) {
      if (w.line >= int(lines.size())) lines.resize(size_t(w.line) + 1);
      lines[size_t(w.line)] += (lines[size_t(w.line)].empty() ? "" : " ") + w.text;
    }
    return lines;
  }

  // Each expected text stands on a line of its own, in this order.
  static void expectLines(const std::vector<Word>& words, const std::vector<std::string>& expected) {
    std::vector<std::string> lines = lineTexts(words);
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    size_t next = 0;
    for (const std::string& text : expected) {
      size_t at = next;
      while (at < lines.size() && lines[at].find(text) == std::string::npos) at++;
      ASSERT_LT(at, lines.size()) << "\"" << text << "\" not on a line after the previous one in:\n" << all;
      next = at + 1;
    }
  }
};

TEST_F(TextViewerScreens, HtmlTextAndPlainLicenseShownAsFormattedLines) {
  std::string installer = build(
      "Title=Kiv Viewer Test\nPath=.\\App\n"
      "Text\n{\n<h2>Welcome to Kiv Setup</h2>\n<p>This installs the <b>demo application</b> on your computer.</p>\n"
      "<ul><li>First item of the list</li><li>Second item of the list</li></ul>\n"
      "<p>See <a href=\"https://example.com/\">our web site</a> for news.</p>\n}\n"
      "License=Kiv License Terms\n{\nCopyright notice line one.\nLine two of the license.\n\n"
      "You must accept these terms.\n}\n");
  ProcessResult result;
  std::thread runner([&] { result = runProgram({kWine, installer}, env()); });

  Picture picture;
  std::string license = waitForWindow("Kiv License Terms");
  ASSERT_FALSE(license.empty());
  // Plain text: a single line end joins the lines, a blank line starts a new one.
  expectLines(photograph(license, "license", picture),
              {"Copyright notice line one. Line two of the license.", "You must accept these terms."});
  runProgram({"/usr/bin/xdotool", "key", "--window", license, "Return"}, env());

  std::string start = waitForWindow("Kiv Viewer Test");
  ASSERT_FALSE(start.empty());
  std::vector<Word> words = photograph(start, "start", picture);
  expectLines(words, {"Welcome to Kiv Setup", "This installs the demo application on your computer.",
                      "First item of the list", "Second item of the list", "See our web site for news."});
  // The heading is drawn larger than the text; the link in blue, the words around it not.
  int headingHeight = 0, textHeight = 0;
  for (const Word& w : words) {
    if (w.text == "Welcome") headingHeight = w.height;
    if (w.text == "installs") textHeight = w.height;
    if (w.text == "web") {
      EXPECT_GT(picture.bluePixels(w.left, w.top, w.width, w.height), 20) << "link not blue";
    }
    if (w.text == "news.") {
      EXPECT_EQ(picture.bluePixels(w.left, w.top, w.width, w.height), 0) << "blue after the link";
    }
  }
  EXPECT_GT(headingHeight, textHeight * 5 / 4);
  // The list items are indented past the text's left edge (their bullets stand there).
  int textLeft = 0, itemLeft = 0;
  for (const Word& w : words) {
    if (w.text == "This") textLeft = w.left;
    if (w.text == "First") itemLeft = w.left;
  }
  EXPECT_GT(itemLeft, textLeft + 20);
  runProgram({"/usr/bin/xdotool", "key", "--window", start, "Return"}, env());

  runner.join();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readWholeFile(tmp.file("run/App/data.txt")), "new data\n");
}
TEST_F(TextViewerScreens, FirstMessageLineReplacesTheText) {
  fs::create_directories(tmp.file("run/App/data.txt"));  // the file cannot be created: an error line
  std::string installer = build("Title=Kiv Viewer Test\nPath=.\\App\nOverwrite=1\n"
                                "Text\n{\n<h2>Welcome to Kiv Setup</h2>\n<p>Some <b>text</b>.</p>\n}\n");
  ProcessResult result;
  std::thread runner([&] { result = runProgram({kWine, installer}, env()); });
  std::string start = waitForWindow("Kiv Viewer Test");
  ASSERT_FALSE(start.empty());
  runProgram({"/usr/bin/xdotool", "key", "--window", start, "Return"}, env());
  std::string summary = waitForWindow("Error");
  ASSERT_FALSE(summary.empty());
  Picture picture;
  std::vector<Word> words = photograph(start, "log", picture);
  expectLines(words, {"Extracting", "Cannot create data.txt"});
  for (const std::string& line : lineTexts(words)) EXPECT_EQ(line.find("Welcome"), std::string::npos) << line;
  runProgram({"/usr/bin/xdotool", "key", "--window", summary, "Return"}, env());
  runProgram({"/usr/bin/xdotool", "key", "--window", start, "Return"}, env());  // Close
  runner.join();
  EXPECT_EQ(result.exitCode, 9) << result.output;
}
}  // namespace
#endif
