#pragma once
#include <string>

#include "platform/format_text.h"
#include "platform/message_ids.h"
#include "platform/run_report.h"

// Keeps every line the lower layers say (in English) and the outcomes they note; declines every
// retry and never asks the run to stop.
class RecordingReport : public RunReport {
 public:
  std::string lines;
  Status noted = Status::Ok;

  void infoLine(int id, const char* arg) override { add(id, arg); }
  bool fileLine(const char* name, bool skipped) override {
    add(skipped ? MsgSkipping : MsgExtracting, name);
    return true;
  }
  void errorLine(int id, const char* arg, bool) override { add(id, arg); }
  void archiveError(const char* archiveName, int id) override {
    lines += std::string(archiveName) + ": " + messageText(id) + "\n";
  }
  void note(Status status) override { mergeStatus(noted, status); }
  void progress(int64_t, int64_t) override {}
  bool cancelRequested() override { return false; }
  bool retryWrite(const char*) override { return false; }

 private:
  void add(int id, const char* arg) {
    char line[2048];
    formatText(line, int(sizeof line), messageText(id), arg ? arg : "");
    if (line[0]) lines += std::string(line) + "\n";
  }
};
