/*
 * Runs the extract command: it sets the archive name, copies the password into the core's options,
 * moves into the destination folder and runs an ExtractionJob whose report and question callbacks
 * both go to one ExtractChannel. It then returns to the previous folder and turns what the channel
 * counted into an exit code. The channel tallies kept files, error lines, the merged status and
 * whether the user cancelled. runExtractCommand reads those counts only after the job has been
 * destroyed.
 */
#include "extract_command.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "archive/command_options.h"
#include "core_messages.h"
#include "core_names.h"
#include "extract/extraction_job.h"
#include "name_encoding.h"
#include "packer_fs.h"
#include "platform/crc32.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "progress_meter.h"
#include "platform/message_ids.h"
#include "platform/run_questions.h"
#include "platform/run_report.h"

namespace {

// Gives the first non-space character of an answer in lower case, so "  Yes" yields 'y'; a blank
// line yields 0, which askReplace treats like any unknown answer.
char firstLetter(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  char c = line[i];
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// What the extraction core reports and asks during `kivpack x`: information lines on standard
// output (with the progress line on a terminal), errors on standard error. An existing file is
// replaced with -y, asked about on a terminal, and kept otherwise.
class ExtractChannel : public RunReport, public RunQuestions {
 public:
  explicit ExtractChannel(ProgressMeter& meter) : meter_(meter) {}
  int keptFiles = 0;
  int errorLines = 0;
  Status outcome = Status::Ok;
  bool cancelled = false;

  void infoLine(int id, const char* arg) override { showLine(coreMessage(id, arg)); }
  bool fileLine(const char* name, bool skipped) override {
    showLine(coreMessage(skipped ? MsgSkipping : MsgExtracting, name));
    return true;
  }
  // Once the user has cancelled, only errors flagged evenWhenStopping still reach standard error.
  void errorLine(int id, const char* arg, bool evenWhenStopping) override {
    if (cancelled && !evenWhenStopping) return;
    showError(coreMessage(id, arg));
  }
  void archiveError(const char* archiveName, int id) override {
    std::string text = messageText(id);
    // An id without text prints nothing, and neither does any archive error after a cancel.
    if (text.empty() || cancelled) return;
    showError(coreTextToUtf8(archiveName) + ": " + text);
  }
  void note(Status status) override { mergeStatus(outcome, status); }
  void progress(int64_t done, int64_t total) override {
    // Negative counts from the core are shown as zero.
    meter_.setBytes(done > 0 ? uint64_t(done) : 0, total > 0 ? uint64_t(total) : 0);
  }
  bool cancelRequested() override { return false; }  // an interrupt ends kivpack by its handler
  bool retryWrite(const char*) override { return false; }

  // Finishes the progress line first so the prompt starts on its own line. The converted password
  // must be shorter than outBytes so that copying size()+1 bytes includes its terminating zero.
  // Both copies are cleared whatever happens, and a failed or refused prompt marks the run
  // cancelled.
  bool askPassword(const char* shownName, char* out, int outBytes) override {
    meter_.finish();
    std::string typed;
    std::string prompt = "Password for " + localSeparators(coreTextToUtf8(shownName)) + ": ";
    std::string ansi;
    bool ok = readSecret(prompt.c_str(), typed) && toCorePassword(typed, ansi) && ansi.size() < size_t(outBytes);
    if (ok) std::memcpy(out, ansi.c_str(), ansi.size() + 1);
    std::fill(typed.begin(), typed.end(), '\0');
    std::fill(ansi.begin(), ansi.end(), '\0');
    if (!ok) cancelled = true;
    return ok;
  }
  // On a terminal, y and a replace and c cancels. Any answer n, any unknown answer or the end of
  // input keeps this file and counts it in keptFiles, which turns a clean run into a warning exit.
  // Without a terminal the file is kept with a note on standard error.
  ReplaceAnswer askReplace(const char* name, uint64_t, uint32_t) override {
    meter_.finish();
    if (stdinIsTerminal()) {
      std::cout << localSeparators(coreTextToUtf8(name)) << " exists. Replace it? [y]es, [n]o, [a]ll, neve[r], [c]ancel: "
                << std::flush;
      std::string answer;
      if (std::getline(std::cin, answer)) {
        switch (firstLetter(answer)) {
          case 'y': return ReplaceAnswer::Replace;
          case 'a': return ReplaceAnswer::ReplaceAll;
          case 'c':
            cancelled = true;
            return ReplaceAnswer::Cancel;
          case 'r':
            return ReplaceAnswer::KeepAll;
          default: break;
        }
      }
    } else {
      std::cerr << "kivpack: kept the existing " << localSeparators(coreTextToUtf8(name)) << " (-y replaces it)\n";
    }
    keptFiles++;
    return ReplaceAnswer::Keep;
  }
  bool askNewName(char*, int) override { return false; }
  bool askNextVolume(char*, int) override { return false; }

 private:
  // Each nonempty error counts in errorLines; standard output is flushed first so earlier
  // information lines appear before the error.
  void showError(const std::string& rawText) {
    if (rawText.empty()) return;
    errorLines++;
    meter_.finish();
    std::cout.flush();
    std::cerr << "kivpack: " << localSeparators(rawText) << "\n";
  }
  void showLine(const std::string& rawText) {
    if (rawText.empty()) return;
    std::string text = localSeparators(rawText);
    meter_.printLine(text);
    meter_.startFile(text);
  }

  ProgressMeter& meter_;
};

// Writes through a volatile pointer so the compiler cannot drop the clearing of a buffer that is
// never read again.
void wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

}  // namespace

int runExtractCommand(const PackOptions& o) {
  // With no folder argument the archive is extracted into the current folder.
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

  // The meter draws a progress line only when standard output is a terminal.
  ProgressMeter meter(stdoutIsTerminal());
  meter.setVerb("");
  ExtractChannel channel(meter);
  options.overwrite = o.assumeYes ? OverwritePolicy::ReplaceAll : OverwritePolicy::Ask;
  initCrcTable();
  Status stopped;
  {
    // The job lives in its own scope so it is gone before the password is wiped and the previous
    // folder is restored.
    ExtractionJob job(channel, channel);
    stopped = job.extractArchives(options);
  }
  wipe(options.password, sizeof options.password);
  meter.finish();
  leaveFolder(saved);

  if (stopped == Status::Memory) return PackMemory;  // "Not enough memory" was said
  // A refused password prompt ends the run as a cancel, which leaves no status of its own.
  bool failed = stopped != Status::Ok || channel.cancelled;
  // Warnings with no printed error still count as done: for example, outcome Warning, errorLines 0
  // and no cancel give PackWarning.
  if (!failed && channel.outcome == Status::Warning && !channel.errorLines) {
    std::cout << "Done, with warnings: extracted into " << dest << "\n";
    return PackWarning;
  }
  if (failed || channel.outcome != Status::Ok || channel.errorLines) {
    std::cout << "Extraction into " << dest << " ended with errors\n";
    return PackFailed;
  }
  std::cout << "Done: extracted into " << dest << "\n";
  // A clean run that kept existing files still returns PackWarning.
  return channel.keptFiles ? PackWarning : PackOk;
}
