#pragma once
// What the archive fuzz targets share: a report and question channel, and the input as a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/message_ids.h"
#include "platform/run_questions.h"
#include "platform/run_report.h"

// Shows error lines only when the environment variable `verboseVariable` is set; gives the
// password "pw" and answers No to every other question.
class FuzzChannel : public RunReport, public RunQuestions {
 public:
  explicit FuzzChannel(const char* verboseVariable) : verboseVariable_(verboseVariable) {}
  Status outcome = Status::Ok;

  void infoLine(int, const char*) override {}
  bool fileLine(const char*, bool) override { return true; }
  void errorLine(int id, const char* arg, bool) override {
    if (std::getenv(verboseVariable_)) std::fprintf(stderr, messageText(id), arg ? arg : "");
  }
  void archiveError(const char*, int id) override { errorLine(id, nullptr, true); }
  void note(Status status) override { mergeStatus(outcome, status); }
  void progress(int64_t, int64_t) override {}
  bool cancelRequested() override { return false; }
  bool retryWrite(const char*) override { return false; }

  bool askPassword(const char*, char* out, int outBytes) override {
    std::snprintf(out, size_t(outBytes), "pw");
    return true;
  }
  ReplaceAnswer askReplace(const char*, uint64_t, uint32_t) override { return ReplaceAnswer::Keep; }
  bool askNewName(char*, int) override { return false; }
  bool askNextVolume(char*, int) override { return false; }

 private:
  const char* verboseVariable_;
};

// Writes the input to `path`; false when the file cannot be made.
inline bool writeInput(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}
