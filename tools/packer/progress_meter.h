#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// One progress line on a terminal: files and bytes done, percent and speed. It is drawn at most
// a few times a second and never before the work has run for a quarter of a second, so short runs
// print nothing extra; when standard output is not a terminal nothing is drawn at all.
class ProgressMeter {
 public:
  // `enabled` false: every call does nothing (output to a file or a pipe). The environment
  // variable KIV_PROGRESS_MS changes the interval (tests set 0: every step is drawn).
  explicit ProgressMeter(bool enabled);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  void setTotals(uint64_t files, uint64_t bytes);
  void setVerb(const char* verb) { verb_ = verb; }  // "" shows the file's text alone
  // A file is started (`name` as shown) / its bytes are done.
  void startFile(const std::string& name);
  void addBytes(uint64_t bytes);
  // Bytes done and the total, for work that knows its position (extraction: archive bytes read).
  void setBytes(uint64_t done, uint64_t total);
  void fileDone();
  // Prints a line of other output: the progress line is taken away first and put back after.
  void printLine(const std::string& text);
  // Removes the progress line for good (before the final summary).
  void finish();

  // The line as drawn (without the carriage return), for `width` columns.
  std::string lineText(size_t width) const;
  bool shown() const { return shown_; }

 private:
  void tick();
  void draw();
  void erase();

  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_, lastDraw_;
  uint64_t totalFiles_ = 0, totalBytes_ = 0, filesDone_ = 0, bytesDone_ = 0;
  std::string current_;
  const char* verb_ = "Adding";
  bool shown_ = false;
  std::chrono::milliseconds interval_;
};

// Whether standard output is a terminal, and its width in columns (80 when unknown).
bool stdoutIsTerminal();
size_t terminalColumns();
