/*
 * A start dialog for tests that records each call from the logic into a public field. The answers
 * to the license and yes/no questions come from licenseAnswer and yesNoAnswer. A test sets fields
 * before the run and inspects them afterwards. enableControl records only disabled ids; enabling
 * is ignored.
 */
#pragma once
#include <string>
#include <vector>

#include "installer/start_view.h"

// A start dialog for tests: records what the logic shows and answers from fields.
class FakeStartView : public StartView {
 public:
  std::string title = "(template)";
  std::string destination;
  std::vector<std::string> choices;
  std::vector<std::string> texts;
  std::vector<std::string> warnings;
  std::vector<std::string> questions;
  std::string licenseTitleShown, licenseTextShown;
  bool licenseAnswer = true;
  bool yesNoAnswer = true;
  // Stays -1 until endDialog is called.
  int endedWith = -1;
  bool visible = true;
  std::vector<int> disabled;
  std::string installCaption = "Install";

  void setTitle(const char* t) override { title = t; }
  void setDestination(const char* path) override { destination = path; }
  void addDestinationChoice(const char* path) override { choices.push_back(path); }
  void readDestination(char* out, int outBytes) override {
    // Copies destination back, cut to fit outBytes including the terminator, as reading a dialog's
    // text would.
    snprintf(out, size_t(outBytes), "%s", destination.c_str());
  }
  void showText(const char* text) override { texts.push_back(text); }
  void clearTextArea() override {}
  void enableControl(int id, bool enable) override {
    if (!enable) disabled.push_back(id);
  }
  void setInstallCaption(const char* caption) override { installCaption = caption; }
  bool showLicense(const char* t, const char* text) override {
    licenseTitleShown = t;
    licenseTextShown = text;
    return licenseAnswer;
  }
  bool askYesNo(const char* question, const char* t) override {
    // Title and question are joined as "title|question", so each asked question can be checked as
    // one string.
    questions.push_back(std::string(t) + "|" + question);
    return yesNoAnswer;
  }
  void showWarning(const char* text) override { warnings.push_back(text); }
  void endDialog(int result) override { endedWith = result; }
  bool isVisible() override { return visible; }
  void setVisible(bool v) override { visible = v; }
};
