#pragma once
// What the archive fuzz targets share: a front end and the saving of the input in hand.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ui/user_interface.h"

// Shows error lines only when the environment variable `verboseVariable` is set; answers No to
// every question and gives the password "pw".
class FuzzUi : public QuietInterface {
 public:
  explicit FuzzUi(const char* verboseVariable) : verboseVariable_(verboseVariable) {}
  void appendLine(const char* text, bool isError) override {
    if (isError && std::getenv(verboseVariable_)) std::fprintf(stderr, "%s\n", text);
  }
  bool passwordPrompt(const char*, char* out, int outBytes) override {
    std::snprintf(out, size_t(outBytes), "pw");
    return true;
  }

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

// Writes the input to the file the environment variable `variable` names, when it is set: a run
// that ends the process (a fatal error, as in the module) leaves the fuzzer no input to keep.
inline void keepInput(const char* variable, const uint8_t* data, size_t size) {
  if (const char* keep = std::getenv(variable)) writeInput(keep, data, size);
}
