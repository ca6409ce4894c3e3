#include "extract_command.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "archive/command_options.h"
#include "core_names.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "name_encoding.h"
#include "packer_fs.h"
#include "platform/crc32.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "progress_meter.h"
#include "ui/user_interface.h"

namespace {

char firstLetter(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  char c = line[i];
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The extraction core's front end for `kivpack x`: information lines on standard output (with the
// progress line on a terminal), errors on standard error. An existing file is replaced with -y,
// asked about on a terminal, and kept otherwise.
class ExtractUi : public UserInterface {
 public:
  explicit ExtractUi(ProgressMeter& meter) : meter_(meter) {}
  int keptFiles = 0;
  int errorLines = 0;

  void appendLine(const char* rawText, bool isError) override {
    if (!rawText[0]) return;
    std::string text = localSeparators(coreTextToUtf8(rawText));
    if (isError) {
      errorLines++;
      meter_.finish();
      std::cout.flush();
      std::cerr << "kivpack: " << text << "\n";
      return;
    }
    meter_.printLine(text);
    meter_.startFile(text);
  }
  bool messageBox(const char* text, const char*, MessageBoxKind, MessageBoxIcon) override {
    meter_.finish();
    std::cerr << "kivpack: " << coreTextToUtf8(text) << "\n";
    return false;
  }
  void setProgress(int64_t position, int64_t total) override {
    meter_.setBytes(position > 0 ? uint64_t(position) : 0, total > 0 ? uint64_t(total) : 0);
  }
  void pumpOneMessage() override {}
  int replacePrompt(const char* name, uint32_t, uint32_t) override {
    meter_.finish();
    if (stdinIsTerminal()) {
      std::cout << localSeparators(coreTextToUtf8(name)) << " exists. Replace it? [y]es, [n]o, [a]ll, neve[r], [c]ancel: "
                << std::flush;
      std::string answer;
      if (std::getline(std::cin, answer)) {
        switch (firstLetter(answer)) {
          case 'y': return 1;
          case 'a': return 3;
          case 'c': return 5;
          case 'r': return 6;
          default: break;
        }
      }
    } else {
      std::cerr << "kivpack: kept the existing " << localSeparators(coreTextToUtf8(name)) << " (-y replaces it)\n";
    }
    keptFiles++;
    return 2;
  }
  bool renamePrompt(char*, int) override { return false; }
  bool passwordPrompt(const char* shownName, char* out, int outBytes) override {
    meter_.finish();
    std::string typed;
    std::string prompt = "Password for " + localSeparators(coreTextToUtf8(shownName)) + ": ";
    std::string ansi;
    bool ok = readSecret(prompt.c_str(), typed) && toCorePassword(typed, ansi) && ansi.size() < size_t(outBytes);
    if (ok) std::memcpy(out, ansi.c_str(), ansi.size() + 1);
    std::fill(typed.begin(), typed.end(), '\0');
    std::fill(ansi.begin(), ansi.end(), '\0');
    return ok;
  }
  bool nextVolumePrompt(char*, int) override { return false; }

 private:
  ProgressMeter& meter_;
};

void wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

}  // namespace

int runExtractCommand(const PackOptions& o) {
  std::string dest = o.inputs.empty() ? std::string(".") : o.inputs[0];
  CommandOptions options;
  options.command = 'X';
  // The archive is opened after moving into the destination: its name must not depend on where
  // we are.
  if (!setCoreArchiveName(o.archive, true, options)) {
    std::cerr << "kivpack: cannot use the archive name " << o.archive << "\n";
    return PackFailed;
  }
  if (o.password && !copyCorePassword(*o.password, options)) return PackFailed;

  std::string saved;
  if (!enterFolder(dest, saved)) {
    std::cerr << "kivpack: cannot enter the folder " << dest << "\n";
    wipe(options.password, sizeof options.password);
    return PackFailed;
  }

  ProgressMeter meter(stdoutIsTerminal());
  meter.setVerb("");
  ExtractUi ui(meter);
  setUserInterface(&ui);
  installerState.runState = Running;
  installerState.overwriteAll = o.assumeYes;
  installerState.skipAll = false;
  resetErrors();
  initCrcTable();
  {
    ExtractionJob job;
    job.extractArchives(options);
  }
  wipe(options.password, sizeof options.password);
  wipe(storedPassword, sizeof storedPassword);
  meter.finish();
  setUserInterface(nullptr);
  leaveFolder(saved);

  // A refused password prompt ends the run as a cancel, which leaves no exit code of its own.
  bool warningsOnly = errorState.resultCode == ExitWarning && !ui.errorLines && installerState.runState == Running;
  if (warningsOnly) {
    std::cout << "Done, with warnings: extracted into " << dest << "\n";
    return PackWarning;
  }
  if (errorState.resultCode != ExitOk || ui.errorLines || installerState.runState != Running) {
    std::cout << "Extraction into " << dest << " ended with errors\n";
    return PackFailed;
  }
  std::cout << "Done: extracted into " << dest << "\n";
  return ui.keptFiles ? PackWarning : PackOk;
}
