#pragma once
#include "platform/run_questions.h"
#include "platform/run_report.h"

// The installer's side of what the archive and extraction code report and ask: lines go to the
// front end and the log of the run, outcomes into the run's exit code, questions to the front
// end's prompts under the run's modes (silent, stored password). The one place where a status
// becomes an exit code.
class InstallerReport : public RunReport {
 public:
  void infoLine(int id, const char* arg) override;
  bool fileLine(const char* name, bool skipped) override;
  void errorLine(int id, const char* arg, bool evenWhenStopping) override;
  void archiveError(const char* archiveName, int id) override;
  void note(Status status) override;
  void progress(int64_t done, int64_t total) override;
  bool cancelRequested() override;
  bool retryWrite(const char* name) override;
};

class InstallerQuestions : public RunQuestions {
 public:
  // Takes the run's stored password, or asks for it once (the answer is stored).
  bool askPassword(const char* shownName, char* out, int outSize) override;
  ReplaceAnswer askReplace(const char* name, uint64_t size, uint32_t dosTime) override;
  bool askNewName(char* name, int nameBytes) override;
  bool askNextVolume(char* volumeName, int nameBytes) override;
};

int exitCodeOf(Status status);
