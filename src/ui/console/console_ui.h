#pragma once
#include "installer/main_flow.h"
#include "installer/start_view.h"
#include "ui/user_interface.h"

// The Linux console front end: information lines on standard output, error lines on standard
// error (bold dark red on a terminal), a progress line on a terminal, and every prompt read as a
// line from standard input, so that tests and other programs can answer them.
class ConsoleUi : public UserInterface, public StartView, public FrontEnd {
 public:
  // UserInterface
  void appendLine(const char* text, bool isError) override;
  bool messageBox(const char* text, const char* caption, MessageBoxKind kind, MessageBoxIcon icon) override;
  void setProgress(int64_t position, int64_t total) override;
  void pumpOneMessage() override {}
  int replacePrompt(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool renamePrompt(char* name, int nameBytes) override;
  bool passwordPrompt(const char* shownName, char* out, int outBytes) override;
  bool nextVolumePrompt(char* volumeName, int nameBytes) override;

  // StartView
  void setTitle(const char* title) override;
  void setDestination(const char* path) override;
  void addDestinationChoice(const char*) override {}
  void readDestination(char* out, int outBytes) override;
  void showText(const char* text) override;
  void clearTextArea() override {}
  void enableControl(int, bool) override {}
  void setInstallCaption(const char*) override {}
  bool showLicense(const char* title, const char* text) override;
  bool askYesNo(const char* question, const char* title) override;
  void showWarning(const char* text) override;
  void endDialog(int) override { dialogOpen_ = false; }
  bool isVisible() override { return true; }
  void setVisible(bool) override {}

  // FrontEnd
  void prepare() override;
  void runStartDialog() override;
  void release() override {}
  void waitForClose(bool closeAtOnce) override;

 private:
  void endProgressLine();
  void drawProgressLine();
  void printTextArea();
  // The progress line: the percentage of the archive read and the file being extracted (the last
  // information line). Drawn on a terminal only, at most every `redrawMs_`, the first time only
  // after that long, so short runs print nothing extra.
  uint64_t lastDrawMs_ = 0;
  uint64_t redrawMs_ = 250;
  uint32_t percent_ = 0;
  char currentLine_[256] = "";
  char* textArea_ = nullptr;
  char destination_[1024] = "";
  char title_[1024] = "";
  bool dialogOpen_ = false;
  bool progressShown_ = false;
  bool stdinTerminal_ = false;
  bool stdoutTerminal_ = false;
  bool stderrTerminal_ = false;
};
