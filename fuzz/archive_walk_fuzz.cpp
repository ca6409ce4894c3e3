// Treats the input as a module file with an appended archive: opens it, reads its comment and
// runs the test command over every entry (decoding and checking, writing nothing). Prompts
// answer with a fixed password and No otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/sub_block.h"
#include "extract/extraction_job.h"
#include "installer/errors.h"
#include "installer/installer_state.h"
#include "ui/user_interface.h"

namespace {

class FuzzUi : public UserInterface {
 public:
  void appendLine(const char* text, bool isError) override {
    if (isError && std::getenv("ARCHIVE_WALK_VERBOSE")) std::fprintf(stderr, "%s\n", text);
  }
  bool messageBox(const char*, const char*, MessageBoxKind, MessageBoxIcon) override { return false; }
  void setProgress(int64_t, int64_t) override {}
  void pumpOneMessage() override {}
  int replacePrompt(const char*, uint32_t, uint32_t) override { return 2; }
  bool renamePrompt(char*, int) override { return false; }
  bool passwordPrompt(const char*, char* out, int outBytes) override {
    std::snprintf(out, size_t(outBytes), "pw");
    return true;
  }
  bool nextVolumePrompt(char*, int) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui;
  static char path[256];
  if (!path[0]) {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/archive-walk-%d.exe", dir && *dir ? dir : "/tmp", int(getpid()));
    setUserInterface(&ui);
  }
  if (const char* keep = std::getenv("ARCHIVE_WALK_KEEP")) {  // the input in hand, for runs that end the process
    FILE* k = std::fopen(keep, "wb");
    if (k) {
      if (size) std::fwrite(data, 1, size, k);
      std::fclose(k);
    }
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  installerState.runState = Running;
  std::memset(storedPassword, 0, sizeof storedPassword);
  resetErrors();
  {
    ArchiveFile archive;
    // A wrong password for encrypted headers closes the archive; the run start-up then ends
    // through the seek failure on the closed file, which is not what is fuzzed here.
    if (archive.openArchive(path, nullptr) && archive.isOpen()) {
      GrowableArray<uint8_t> comment;
      readComment(archive, comment);
    }
  }
  testArchive(path, nullptr);
  std::remove(path);
  return 0;
}
