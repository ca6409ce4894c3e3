/*
 * Implements the queued answers of the test front end, a temporary folder that deletes itself, and
 * whole-file binary reading and writing. Each prompt pops the front of its own deque, so answers
 * are used in the order the test pushed them. An empty queue gives the refusing answer.
 */
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

bool RecordingUi::messageBox(const char*, const char*, MessageBoxKind, MessageBoxIcon) {
  messageBoxes++;
  if (messageBoxAnswers.empty()) return false;
  bool a = messageBoxAnswers.front();
  messageBoxAnswers.pop_front();
  return a;
}

int RecordingUi::replacePrompt(const char*, uint32_t, uint32_t) {
  // An empty replace queue answers 5.
  if (replaceAnswers.empty()) return 5;
  int a = replaceAnswers.front();
  replaceAnswers.pop_front();
  return a;
}

bool RecordingUi::renamePrompt(char* name, int nameBytes) {
  if (renameAnswers.empty()) return false;
  snprintf(name, size_t(nameBytes), "%s", renameAnswers.front().c_str());
  renameAnswers.pop_front();
  return true;
}

bool RecordingUi::passwordPrompt(const char*, char* out, int outBytes) {
  // The output is emptied before the queue is checked, so a refused prompt never leaves an old
  // password behind.
  if (outBytes > 0) out[0] = 0;
  if (passwordAnswers.empty()) return false;
  std::string a = passwordAnswers.front();
  passwordAnswers.pop_front();
  // The single byte 0x18 stands for Cancel. It is used up like any other answer but leaves the
  // output empty.
  if (a == "\x18") return false;
  snprintf(out, size_t(outBytes), "%s", a.c_str());
  return true;
}

bool RecordingUi::nextVolumePrompt(char* volumeName, int nameBytes) {
  if (volumeAnswers.empty()) return false;
  snprintf(volumeName, size_t(nameBytes), "%s", volumeAnswers.front().c_str());
  volumeAnswers.pop_front();
  return true;
}

std::string RecordingUi::allText() const {
  std::string all;
  for (const Line& l : lines) all += (l.isError ? "E: " : "I: ") + l.text + "\n";
  return all;
}

TempDir::TempDir() {
  std::random_device rd;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // Tries new random names until create_directory actually makes a fresh folder. A name that
  // already exists returns false and loops again.
  for (;;) {
    std::filesystem::path p = base / ("kivtest-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeWholeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), std::streamsize(data.size()));
}
