/*
 * Draws a one-line progress display that is rewritten in place with a carriage return and an
 * erase-to-end-of-line escape. Every counter change goes through tick, which redraws only once the
 * interval has passed since the last drawing, so frequent calls stay cheap. printLine erases the
 * line, prints its text and puts the line back if it was showing, so messages never mix with it.
 * When disabled, only printLine writes, as plain lines.
 */
#include "progress_meter.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
// Redraws at most this often; the first drawing waits as long.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

std::string sizeText(uint64_t bytes) {
  char buf[32];
  // The thresholds are binary and the units decimal: below 10 MiB one decimal in MB (5000000 gives
  // "5.0 MB"), below 10 GiB whole MB, otherwise GB with one decimal.
  if (bytes < (uint64_t(10) << 20))
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1e6);
  else if (bytes < (uint64_t(10) << 30))
    std::snprintf(buf, sizeof buf, "%.0f MB", double(bytes) / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", double(bytes) / 1e9);
  return buf;
}
}  // namespace

ProgressMeter::ProgressMeter(bool enabled)
    : enabled_(enabled), start_(Clock::now()), lastDraw_(start_), interval_(kRedrawInterval) {
  // KIV_PROGRESS_MS overrides the interval in milliseconds; text that is not a number parses as 0,
  // so every tick redraws.
  if (const char* ms = std::getenv("KIV_PROGRESS_MS")) interval_ = std::chrono::milliseconds(std::strtoul(ms, nullptr, 10));
}

ProgressMeter::~ProgressMeter() { finish(); }

void ProgressMeter::setTotals(uint64_t files, uint64_t bytes) {
  totalFiles_ = files;
  totalBytes_ = bytes;
}

void ProgressMeter::startFile(const std::string& name) {
  current_ = name;
  tick();
}

void ProgressMeter::addBytes(uint64_t bytes) {
  bytesDone_ += bytes;
  tick();
}

void ProgressMeter::setBytes(uint64_t done, uint64_t total) {
  bytesDone_ = done;
  totalBytes_ = total;
  tick();
}

void ProgressMeter::fileDone() {
  filesDone_++;
  tick();
}

void ProgressMeter::printLine(const std::string& text) {
  if (!enabled_) {
    std::cout << text << "\n";
    return;
  }
  bool wasShown = shown_;
  erase();
  std::cout << text << "\n";
  if (wasShown) draw();
  std::cout.flush();
}

void ProgressMeter::finish() {
  if (!enabled_) return;
  erase();
  std::cout.flush();
}

std::string ProgressMeter::lineText(size_t width) const {
  double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  unsigned percent = 0;
  // Bytes decide the percentage when a byte total is known, capped at 100; otherwise finished
  // files do; with neither it stays 0.
  if (totalBytes_) percent = unsigned(bytesDone_ >= totalBytes_ ? 100 : bytesDone_ * 100 / totalBytes_);
  else if (totalFiles_) percent = unsigned(filesDone_ * 100 / totalFiles_);
  char files[64] = "";
  if (totalFiles_)
    std::snprintf(files, sizeof files, "%llu/%llu files  ", static_cast<unsigned long long>(filesDone_),
                  static_cast<unsigned long long>(totalFiles_));
  char head[192];
  std::snprintf(head, sizeof head, "%3u%%  %s%s/%s  %.1f MB/s  ", percent, files, sizeText(bytesDone_).c_str(),
                sizeText(totalBytes_).c_str(), seconds > 0 ? double(bytesDone_) / 1e6 / seconds : 0.0);
  std::string line = head;
  // The current name follows the counters, preceded by verb_ and a space when verb_ is not empty.
  if (!current_.empty()) line += verb_[0] ? std::string(verb_) + " " + current_ : current_;
  // One column is left free so that the terminal never wraps the line. Cut at a character start.
  size_t limit = width > 1 ? width - 1 : width;
  if (line.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
    line.resize(cut);
  }
  return line;
}

void ProgressMeter::tick() {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now - lastDraw_ < interval_) return;
  draw();
  std::cout.flush();
}

void ProgressMeter::draw() {
  lastDraw_ = Clock::now();
  // Starts a new interval and redraws from column 0, clearing whatever the previous longer line
  // left.
  std::cout << "\r" << lineText(terminalColumns()) << "\x1b[K";
  shown_ = true;
}

void ProgressMeter::erase() {
  if (!shown_) return;
  std::cout << "\r\x1b[K";
  shown_ = false;
}
