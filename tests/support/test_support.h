#pragma once
#include <deque>
#include <string>
#include <vector>

#include "ui/user_interface.h"

// A front end for tests: records every line and answers prompts from queues
// (an empty queue answers No/Cancel).
class RecordingUi : public UserInterface {
 public:
  struct Line {
    std::string text;
    bool isError;
  };
  std::vector<Line> lines;
  std::deque<bool> messageBoxAnswers;
  std::deque<int> replaceAnswers;
  std::deque<std::string> renameAnswers;
  std::deque<std::string> passwordAnswers;  // "\x18" answers Cancel
  std::deque<std::string> volumeAnswers;
  int messageBoxes = 0;
  int64_t lastProgress = -1, lastTotal = -1;

  void appendLine(const char* text, bool isError) override { lines.push_back({text, isError}); }
  bool messageBox(const char*, const char*, MessageBoxKind, MessageBoxIcon) override;
  void setProgress(int64_t position, int64_t total) override {
    lastProgress = position;
    lastTotal = total;
  }
  void pumpOneMessage() override {}
  int replacePrompt(const char*, uint32_t, uint32_t) override;
  bool renamePrompt(char* name, int nameBytes) override;
  bool passwordPrompt(const char* shownName, char* out, int outBytes) override;
  bool nextVolumePrompt(char* volumeName, int nameBytes) override;

  std::string allText() const;
};

// Installs a RecordingUi for the lifetime of the object.
class ScopedUi {
 public:
  ScopedUi() { setUserInterface(&ui); }
  ~ScopedUi() { setUserInterface(nullptr); }
  RecordingUi ui;
};

// A fresh temporary folder, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const;

 private:
  std::string path_;
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& data);
